"""The examples of the wire's page are what the controller sends and answers, byte for byte.

Here the test stands where the cloud does, and speaks bytes as a tool written from the page would.
"""

import contextlib
import hashlib
import re
import socket
import threading
import time
from dataclasses import dataclass, replace
from pathlib import Path
from uuid import UUID

from cryptography.hazmat.primitives.serialization import load_der_public_key

from sim.support import PATIENCE, Journal, Reader, background
from sim.wcom import Kind, Message, PrivateKey, Segment, Tag, Value, json_body, ui8
from sim.wcom.link import DATA, POLL, READY_GRANT, READY_REQUEST, FrameParser, pack_frame
from sim.wcom.values import crc16

PAGE = Path(__file__).parents[2] / "docs/protocol.md"
TEXT = PAGE.read_text()
CONTROLLER_ID, NETWORK, TOOL = (UUID(re.search(rf"{words}\s+`([0-9a-f-]{{36}})`", TEXT)[1])
                                for words in (r"has\s+the\s+id", r"network\s+is", r"tool\s+is"))


def pattern(text):
    """The bytes of an example's line, with None for each that differs from run to run."""
    found = []
    for token in text.split():
        if run := re.fullmatch(r"\.\.\*(\d+)", token):
            found += [None] * int(run[1])
        elif re.fullmatch(r"(\.\.)+", token):
            found += [None] * (len(token) // 2)
        else:
            found += bytes.fromhex(token)
    return found


def examples():
    """Each example by its name: the speaker and the pattern of each frame."""
    found = {}
    for name, block in re.findall(r"^```wire (\S+)\n(.*?)^```", TEXT, re.M | re.S):
        frames = []
        for line in block.splitlines():
            if line[:1].isspace():
                frames[-1][1].extend(pattern(line))
            else:
                speaker, rest = line.split(":", 1)
                frames.append((speaker, pattern(rest)))
        found[name] = frames
    return found


EXAMPLES = examples()


def example(name, *speakers):
    frames = EXAMPLES[name]
    assert [speaker for speaker, _ in frames] == list(speakers), name
    return [frame for _, frame in frames]


def exact(frame_pattern):
    assert None not in frame_pattern, "a frame that the tool sends as it stands"
    return bytes(frame_pattern)


def shown(frame_pattern):
    return " ".join(".." if byte is None else f"{byte:02x}" for byte in frame_pattern)


def assert_fits(frame, frame_pattern, what):
    same = len(frame) == len(frame_pattern) and all(b in (None, a) for a, b in zip(frame, frame_pattern))
    assert same, f"{what}: the page has\n{shown(frame_pattern)}\nand the wire\n{frame.hex(' ')}"


def sealed(message):
    """A message in a frame; the page's limit is not this function's concern."""
    return pack_frame(DATA, message.pack())


@dataclass
class Frame:
    raw: bytes

    @property
    def kind(self):
        return self.raw[0]

    @property
    def message(self):
        return Message.unpack(self.raw[5:-2]) if self.kind == DATA else None


class RawCloud:
    """Listens where the controller looks for its cloud, and keeps every frame that it sends."""

    def __init__(self, rig):
        rig.cloud.stop()
        self._listener = rig.sandbox.bind("127.0.0.1", 8080)
        self._listener.settimeout(PATIENCE)
        self.frames = Journal()
        self.polling = True
        self._sending = threading.Lock()  # A poll must not land inside a frame.

    def accept(self):
        self.frames.clear()
        self.closed = threading.Event()
        self._connection, _ = self._listener.accept()
        background(self._read, self._connection, self.closed)
        background(self._poll, self._connection, self.closed)
        return self

    def send(self, raw, connection=None):
        with self._sending:
            (connection or self._connection).sendall(raw)

    def finish(self):
        """Ends the sending side, and reads on."""
        self.polling = False
        with self._sending:
            self._connection.shutdown(socket.SHUT_WR)

    def wait_message(self, kind, id_number):
        def fits(frame):
            message = frame.message
            return message and message.kind == kind and message.id == Value(Tag.UI16, id_number)

        return self.frames.wait(fits).raw

    def _read(self, connection, closed):
        parser = FrameParser()
        try:
            while data := connection.recv(4096):
                self.frames.extend(Frame(raw=pack_frame(kind, payload)) for kind, payload in parser.feed(data))
        except OSError:
            pass
        closed.set()

    def _poll(self, connection, closed):
        with contextlib.suppress(OSError):
            while not closed.wait(1.0):
                if self.polling:
                    self.send(pack_frame(POLL), connection)


def connect(rig):
    """A controller on the site's network, past the first exchange."""
    controller = rig.controller
    controller.write_file("config.json", {"network": f"UUID({NETWORK})"})
    cloud = RawCloud(rig)
    controller.start()
    assert controller.id == CONTROLLER_ID
    cloud.accept()
    ask, answer = example("network-id", "controller", "tool")
    assert_fits(cloud.frames.wait(kind=DATA).raw, ask, "the request for a network id")
    cloud.send(exact(answer))
    controller.wait_output(f"wComNetwork_MessageReceived: Network ID set to: UUID({NETWORK})")
    return controller, cloud


def request_example():
    request, response = example("request", "tool", "controller")
    return replace(Message.unpack(exact(request)[5:-2]), hops=0), request, response


def test_a_tool_that_stops_sending_still_gets_every_answer(rig):
    controller, cloud = connect(rig)
    message, _, _ = request_example()
    numbers = range(20, 40)
    cloud.send(b"".join(sealed(replace(message, id=Value(Tag.UI16, number))) for number in numbers))
    cloud.finish()
    for number in numbers:
        cloud.wait_message(Kind.RESPONSE, number)
    assert cloud.closed.wait(PATIENCE), "the controller hangs up in the end"


def test_the_link_carries_the_frames_polls_and_grants_of_the_page(rig):
    controller, cloud = connect(rig)
    poll, = example("poll", "controller")
    assert_fits(cloud.frames.wait(kind=POLL).raw, poll, "a poll")

    message, request, response = request_example()
    cloud.send(exact(request))
    assert_fits(cloud.wait_message(Kind.RESPONSE, 1), response, "the response")

    # One byte too many: the frame is dropped, and the next one is answered.
    log = " ".join(re.search(r"`(Warning! wComLink RX exceeded .*?)`", TEXT, re.S)[1].split())
    assert log.endswith("> 501")
    cloud.frames.clear()
    too_long = replace(message, id=Value(Tag.UI16, 9), body=b"")
    too_long.body = json_body({"pad": "x" * (501 - len(too_long.pack()) - len(json_body({"pad": ""})))})
    assert len(too_long.pack()) == 501
    cloud.send(sealed(too_long) + exact(request))
    cloud.wait_message(Kind.RESPONSE, 1)
    assert not [frame.message for frame in cloud.frames.copy()
                if frame.message and frame.message.kind == Kind.RESPONSE and frame.message.id == Value(Tag.UI16, 9)]
    controller.wait_output(log)

    # Silent for 6 s, the controller hangs up, and calls again.
    cloud.polling = False
    silent_since = time.monotonic()
    assert cloud.closed.wait(PATIENCE)
    assert 5.5 <= time.monotonic() - silent_since <= 9
    cloud.polling = True
    cloud.accept()
    cloud.send(exact(request))
    answered = cloud.frames.index(Frame(cloud.wait_message(Kind.RESPONSE, 1)))
    assert not [frame for frame in cloud.frames[:answered] if frame.message and frame.message.service], "asked again"

    ask, grant = example("grant", "tool", "controller")
    cloud.send(exact(ask))
    granted = cloud.frames.wait(lambda frame: frame.kind == READY_GRANT)
    assert_fits(granted.raw, grant, "the grant")
    granted_at = cloud.frames.index(granted) + 1
    cloud.frames.wait(lambda frame: frame.kind == READY_REQUEST)
    assert not [frame for frame in cloud.frames[granted_at:] if frame.kind in (POLL, DATA)]


def test_a_long_request_and_a_long_answer_go_in_pieces_as_the_page_shows(rig):
    controller, cloud = connect(rig)
    message, _, short_response = request_example()
    ask, asked, transferred, confirm, confirmed = example(
        "long-request", "tool", "controller", "controller", "tool", "controller")

    first = replace(Message.unpack(exact(ask)[5:-2]), hops=0)
    body = json_body({"pad": "x" * 520})
    assert first.segment.size == len(body) == 531
    cloud.send(exact(ask))
    assert_fits(cloud.wait_message(Kind.SEGMENT_RESPONSE, 4), asked, "the reply to the Request")
    for number, offset, size in ((5, 0, 404), (6, 404, 127)):
        transfer = replace(first, id=Value(Tag.UI16, number), segment=Segment(first.segment.id, 1 + offset, 0),
                           body=b"\1" + body[offset:offset + size])
        assert len(transfer.pack()) <= 500
        cloud.send(sealed(transfer))
        reply = cloud.wait_message(Kind.SEGMENT_RESPONSE, number)
        assert Frame(reply).message.body == b"\0" + size.to_bytes(4)
        if number == 5:
            assert_fits(reply, transferred, "the reply to the first Transfer")
    cloud.send(exact(confirm))
    confirm_reply = cloud.wait_message(Kind.SEGMENT_RESPONSE, 7)
    assert_fits(confirm_reply, confirmed, "the reply to the Confirm")
    answer = cloud.wait_message(Kind.RESPONSE, 3)
    assert Frame(answer).message.body == bytes(byte for byte in short_response[-23:-2])
    assert cloud.frames.index(Frame(answer)) < cloud.frames.index(Frame(confirm_reply)), "the answer comes first"

    announced, accepted = example("long-answer", "controller", "tool")
    cloud.frames.clear()
    cloud.send(sealed(replace(message, id=Value(Tag.UI16, 2), method="list")))
    handled = set()

    def next_operation():
        for frame in cloud.frames.copy():
            if frame.message and frame.message.kind == Kind.SEGMENT and frame.message.id not in handled:
                return frame
        return None

    def reply(operation, status):
        handled.add(operation.id)
        return sealed(replace(operation.answer(status), sequence=None))

    frame = controller.wait_until(next_operation, "the announcement of the answer")
    assert_fits(frame.raw, announced, "the announcement of the long answer")
    announcement = frame.message
    accept = reply(announcement, b"\0\0")
    assert_fits(accept, accepted, "the tool's reply to the announcement")
    cloud.send(accept)

    pieces = bytearray()
    while True:
        frame = controller.wait_until(next_operation, "the next operation")
        operation = frame.message
        _, address, size = operation.segment
        if size:
            cloud.send(reply(operation, b"\0"))
            break
        assert operation.body[0] == 1 and address == 1 + len(pieces)
        pieces += operation.body[1:]
        if len(pieces) < announcement.segment.size:
            assert len(frame.raw) == 500 + 7, "a Transfer that does not fill its frame"
        cloud.send(reply(operation, b"\0" + (len(operation.body) - 1).to_bytes(4)))
    assert len(pieces) == size == announcement.segment.size
    assert Reader(pieces).text().startswith('{"code":0,"data":[')


def sign(body, key):
    """Runs the page's own lines."""
    numbers = key.rsa.private_numbers()
    scope = {"hashlib": hashlib, "body": body, "d": numbers.d, "n": numbers.public_numbers.n}
    exec(re.search(r"```python\n(digest = .*?)```", TEXT, re.S)[1], scope)
    return scope["signature"]


def test_a_signed_request_and_the_key_file_are_as_the_page_shows(rig):
    key = PrivateKey.generate(TOOL)
    rig.controller.trust(key.public)
    controller, cloud = connect(rig)
    message, _, _ = request_example()
    request, response = example("signed", "tool", "controller")

    body = json_body({})
    signature = sign(body, key)
    assert key.public.verifies(signature, body)
    write = replace(message, id=Value(Tag.UI16, 8), channel_a="G2IO", channel_b=ui8(1), method="write",
                    signed=True, body=TOOL.bytes + bytes([len(signature)]) + signature + body)
    assert_fits(sealed(write), request, "the signed write")
    cloud.send(sealed(write))
    assert_fits(cloud.wait_message(Kind.RESPONSE, 8), response, "the answer to the signed write")

    table = TEXT[TEXT.index("### [The signer's key]"):].split("\n## ")[0]
    fields = re.findall(r"^\| ([\w ]+) \| (\w+(?: \w+)?) \|", table, re.M)[1:]
    assert [name for name, _ in fields] == ["version", "length", "id", "mail length", "mail", "expiry", "bits",
                                            "key length", "key", "signed by", "CRC"]
    seed = int(re.search(r"register started at `(0x[0-9A-F]{4})`", table)[1], 16)

    reader = Reader((controller.folder / f"certs/{CONTROLLER_ID}.public").read_bytes())
    assert reader.number() == 2
    length = reader.number(2)
    assert length == reader.left - 2
    content = reader.take(length)
    reader.expect(crc16(content, seed))
    reader = Reader(content)
    assert UUID(bytes=reader.take(16)) == CONTROLLER_ID
    reader.take(reader.number())
    reader.take(8)
    assert reader.number(2) == 1024
    assert load_der_public_key(reader.take(reader.number(2))).key_size == 1024
    assert reader.number(2) == 0 and reader.left == 0
