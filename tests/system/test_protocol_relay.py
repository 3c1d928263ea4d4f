"""The examples of the relay in docs/protocol.md are what the controller sends and takes."""

import re
import time
from pathlib import Path

from sim.relay import Kind, Packet, accept_proof, unmasked
from sim.support import Reader, wait_for
from test_schedules import join, running_item, start_hall

PAGE = Path(__file__).parents[2] / "docs/protocol.md"
SCHEDULE_PORT = 12


def relay_section():
    text = PAGE.read_text()
    start = re.search(r"^## The relay$", text, re.M).end()
    end = re.search(r"^## ", text[start:], re.M)
    return text[start:start + end.start()] if end else text[start:]


def examples():
    """Who sent each example, and its bytes, with None for a byte that is new on every connection."""
    found = []
    for block in re.findall(r"^```text\n(.*?)^```", relay_section(), re.M | re.S):
        for entry in re.findall(r"^(\w+) +(.*?)(?=^\w|\Z)", block, re.M | re.S):
            found.append((entry[0], [None if byte == "xx" else int(byte, 16) for byte in entry[1].split()]))
    return found


def http_blocks():
    return [block.splitlines() for block in re.findall(r"^```http\n(.*?)^```", relay_section(), re.M | re.S)]


def matches(pattern, data):
    return len(pattern) == len(data) and all(byte is None or byte == found for byte, found in zip(pattern, data))


def test_the_examples_of_the_relay_are_what_the_controller_sends_and_takes(rig):
    shown = examples()
    packets = [(who, bytes(pattern)) for who, pattern in shown if pattern[0] == 2]
    rig.relay.challenge = next(Packet.unpack(data).payload for who, data in packets
                               if who == "relay" and Packet.unpack(data).method == "RV_RESP")

    controller, network = start_hall(rig)
    device = rig.relay.wait_listener(network, SCHEDULE_PORT)
    tool, watcher = rig.relay.join(network), rig.relay.join(network)
    assert (device, tool.id) == (1, 2), "the ids that the examples show"
    wait_for(lambda: watcher.request(device, SCHEDULE_PORT, "GetList").json["list"], "the schedule to open")

    def sent():
        """What the controller has sent: each frame, and the packet in it."""
        return [(frame, unmasked(frame)) for frame in rig.relay.frames.copy()]

    for who, pattern in shown:
        if who == "tool":
            packet = Packet.unpack(bytes(pattern))
            assert packet.pack() == bytes(pattern)
            rig.relay.forward(packet)
        elif who == "relay":
            assert any(matches(pattern, packet.pack()) for packet in rig.relay.answers.copy()), bytes(pattern).hex(" ")
        elif pattern[0] == 2:
            wait_for(lambda: any(matches(pattern, packet) for _, packet in sent()), bytes(pattern).hex(" "))
        else:
            # The head of the first frame, which holds the first packet shown.
            first = sent()[0][0]
            assert matches(pattern, first[:len(pattern)])
            assert unmasked(first) == next(data for who, data in packets if who == "controller")
        assert who in ("tool", "relay", "controller")

    ping = bytes.fromhex(re.search(r"a ping, `([0-9a-f ]+)`", relay_section())[1])
    wait_for(lambda: ping in rig.relay.frames.copy(), "a ping")

    request, answer = http_blocks()
    assert request[0] == "GET /Quorl HTTP/1.1"
    assert [tuple(line.split(": ", 1)) for line in request[1:]] == list(rig.relay.handshakes[0].items())
    key = dict(line.split(": ", 1) for line in request[1:])["Sec-WebSocket-Key"]
    assert answer == ["HTTP/1.1 101 Switching Protocols", "Upgrade: websocket", "Connection: Upgrade",
                      f"Sec-WebSocket-Accept: {accept_proof(key)}"]


def test_news_too_long_for_one_packet_is_announced_to_nobody_once_and_lost(rig):
    largest = int(re.search(r"A payload longer than (\d+) bytes", relay_section())[1])
    controller, network = start_hall(rig)
    tool, ask = join(rig, network)
    wait_for(lambda: ask("GetList")["list"], "the schedule to open")
    device = rig.relay.wait_listener(network, SCHEDULE_PORT)

    item = running_item("Active")
    item["description"] = "d" * 20_000
    assert ask("SetItem", data=item) == {"success": 1}
    announced = rig.relay.traffic.wait(kind=Kind.TRANSFER, method="SEG", source=device)
    news = Reader(announced.payload)
    news.expect(b"\2")
    assert news.number(4) > largest and news.number() == Kind.PUBLISH
    assert (announced.destination, announced.port) == (0, SCHEDULE_PORT)

    # The relay gives it to nobody; the controller waits 10 s for its reply, then drops the news.
    time.sleep(12)
    sent = [packet for packet in rig.relay.traffic.copy() if (packet.source, packet.destination) == (device, 0)
            and (packet.method in ("SEG", "ItemEvent") or packet.kind == Kind.SEGMENT)]
    assert sent == [announced]
    assert not tool.received.matching(method="ItemEvent")
