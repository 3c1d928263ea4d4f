"""The examples of the wire's page are what the controller sends and answers, byte for byte.

Here the test stands where the cloud does, and speaks bytes as a tool written from the page would.
"""

import contextlib
import hashlib
import re
import socket
import threading
import time
from dataclasses import dataclass, field, replace
from pathlib import Path
from uuid import UUID

import pytest
from cryptography.hazmat.primitives.serialization import load_der_public_key

from sim.support import PATIENCE, Journal, Reader, background
from sim.wcom import Content, Kind, Message, PrivateKey, Segment, Tag, Value, json_body, pack_value, ui8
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
    at: float = field(default_factory=time.monotonic, compare=False)  #: When it came in.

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


LONG_REQUEST = "tool", "controller", "controller", "tool", "controller"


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


def tool_message(frame_pattern):
    """The message of a frame that the tool sends as the page shows it, before any hop."""
    return replace(Message.unpack(exact(frame_pattern)[5:-2]), hops=0)


def request_example():
    request, response = example("request", "tool", "controller")
    return tool_message(request), request, response


def answered(cloud, messages, kind=Kind.RESPONSE):
    """The ids among `messages`, sent in order, that the controller answered, once it has answered the last one."""
    for message in messages:
        cloud.send(sealed(message))
    cloud.wait_message(kind, messages[-1].id.data)
    ids = {message.id for message in messages}
    return {frame.message.id.data for frame in cloud.frames.copy()
            if frame.message and frame.message.kind == kind and frame.message.id in ids}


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


def test_a_request_is_answered_only_for_the_controllers_network_or_none_and_with_a_known_content(rig):
    controller, cloud = connect(rig)
    message, _, _ = request_example()
    other = UUID("07e40000-0000-4000-8000-000000000000")
    cases = [  # what the request says, and whether it is answered
        (dict(network=other), False),
        (dict(network=None), True),
        (dict(destination=None), True),
        (dict(content=Content.RESERVED), False),
    ]
    sent = [replace(message, id=Value(Tag.UI16, 20 + number), **change) for number, (change, _) in enumerate(cases)]
    done = answered(cloud, sent + [replace(message, id=Value(Tag.UI16, 30))])
    assert done == {20 + number for number, (_, wanted) in enumerate(cases) if wanted} | {30}
    assert Frame(cloud.wait_message(Kind.RESPONSE, 21)).message.network is None
    assert str(other) not in controller.output, "a line about the other network"

    # Content 1 is bytes, as a segment Request's reply shows, where a content above 2 is dropped.
    request = tool_message(example("long-request", *LONG_REQUEST)[0])
    contents = [Content.RESERVED, 3, Content.JSON]
    asked = [replace(request, id=Value(Tag.UI16, 40 + number), content=content,
                     segment=request.segment._replace(id=Value(Tag.UI16, 40 + number)))
             for number, content in enumerate(contents)]
    assert answered(cloud, asked, Kind.SEGMENT_RESPONSE) == {40, 42}


def test_an_answer_with_an_id_that_does_not_read_leaves_the_controller_asking(rig):
    controller = rig.controller
    controller.write_file("config.json", {"network": f"UUID({NETWORK})"})
    cloud = RawCloud(rig)
    controller.start()
    cloud.accept()
    _, answer = example("network-id", "controller", "tool")
    asked = cloud.frames.wait(kind=DATA)
    random_id = UUID("3b6f1d2e-9a4c-4e71-8f02-5d6c7b8a9e10")
    assert random_id.version == 4
    cloud.send(pack_frame(DATA, exact(answer)[5:-18] + random_id.bytes))
    _, request, _ = request_example()
    cloud.send(exact(request))
    response = Frame(cloud.wait_message(Kind.RESPONSE, 1))
    asks = [frame for frame in cloud.frames.copy() if frame.message and frame.message.service]
    assert len(asks) == 6 and all(frame.at < response.at for frame in asks)
    assert response.at - asked.at >= 5.5, "answered before the sixth request"
    controller.wait_output("wComNetwork_MessageReceived: Failed to read deviceID from service message!")


def test_a_long_request_and_a_long_answer_go_in_pieces_as_the_page_shows(rig):
    controller, cloud = connect(rig)
    message, _, short_response = request_example()
    ask, asked, transferred, confirm, confirmed = example("long-request", *LONG_REQUEST)

    first = tool_message(ask)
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
    assert Frame(answer).message.segment == first.segment, "the Request's segment fields"
    sizes = re.search(r"so it is (\d+) bytes long\s+where the one before is (\d+)", TEXT).groups()
    assert (len(answer), len(short_response)) == tuple(map(int, sizes))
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


def test_a_confirm_is_refused_unless_the_message_is_whole_and_an_unknown_segment_gets_no_reply(rig):
    controller, cloud = connect(rig)
    request = tool_message(example("long-request", *LONG_REQUEST)[0])
    body = json_body({"pad": "x" * 520})

    def operation(number, segment_id, address, size, data):
        return replace(request, id=Value(Tag.UI16, number), segment=Segment(Value(Tag.UI16, segment_id), address, size),
                       body=data)

    cases = [  # the pieces sent before the Confirm, and the size that it gives
        ("a piece missing", [(0, 404)], 531),
        ("another size", [(0, 404), (404, 127)], 530),
    ]
    for number, (what, pieces, size) in enumerate(cases, 1):
        segment_id, first = 10 + number, 100 * number
        steps = [operation(first, segment_id, 0, 531, request.body)]
        steps += [operation(first + 1 + piece, segment_id, 1 + offset, 0, b"\1" + body[offset:offset + length])
                  for piece, (offset, length) in enumerate(pieces)]
        steps.append(operation(first + 9, segment_id, 1, size, b"\1"))
        for step in steps:
            cloud.send(sealed(step))
            reply = Frame(cloud.wait_message(Kind.SEGMENT_RESPONSE, step.id.data)).message
        assert reply.body == b"\2", what

    unknown = [operation(900, 99, 1, 0, b"\1" + body[:10]), operation(901, 99, 1, 531, b"\1")]
    assert answered(cloud, unknown + [operation(902, 98, 0, 531, request.body)], Kind.SEGMENT_RESPONSE) == {902}
    assert not cloud.frames.matching(lambda frame: frame.message and frame.message.kind == Kind.RESPONSE
                                     and frame.message.id.data == 3), "a message that was never whole was answered"


def long_answer(controller, cloud, message):
    """The first operation of a long answer to `list`, which is short until every app has started."""
    def started(number=iter(range(40, 100))):
        sent = replace(message, id=Value(Tag.UI16, next(number)), method="list")
        cloud.send(sealed(sent))
        announced = b"\1\x09" + pack_value(sent.id)

        def answers(frame):
            found = frame.message
            return found and (found.kind == Kind.RESPONSE and found.id == sent.id
                              or found.kind == Kind.SEGMENT and found.body.startswith(announced))

        answer = cloud.frames.wait(answers)
        return answer if answer.message.kind == Kind.SEGMENT else None

    return controller.wait_until(started, "a long answer")


STORED = b"stored"  #: A Transfer's reply: the status 0 and how many bytes it stored.
REQUEST, TRANSFER, CONFIRM = range(3)


def operation_kind(operation):
    _, address, size = operation.segment
    return REQUEST if address == 0 else CONFIRM if size else TRANSFER


@pytest.mark.parametrize("what, replies, timed, times", [
    # what the tool replies to a Request, a Transfer and the Confirm, which operations are timed, and when each comes
    # after the first of them
    ("no reply", (None, None, None), None, [0, 3.0]),
    ("refused, no reason", (b"\0\1\0", None, None), None, [0, 1.0, 2.0, 3.0, 4.0, 5.0]),
    ("refused, not supported", (b"\0\1\3", None, None), None, [0, 1.0, 2.0, 3.0, 4.0, 5.0]),
    ("no reply to a Transfer", (b"\0\0", None, None), None, [0, 0, 2.1, 4.2]),
    ("no reply to the Confirm", (b"\0\0", STORED, None), CONFIRM, [0, 2.1, 4.2]),
])
def test_the_controller_sends_an_operation_of_a_long_answer_again_as_the_page_says(rig, what, replies, timed, times):
    controller, cloud = connect(rig)
    message, _, _ = request_example()
    first = long_answer(controller, cloud, message)
    operations, handled = [], set()
    while time.monotonic() < (operations[0].at if operations else first.at) + times[-1] + 3.5:
        for frame in cloud.frames.copy():
            operation = frame.message
            if operation and operation.kind == Kind.SEGMENT and operation.id not in handled:
                handled.add(operation.id)
                kind = operation_kind(operation)
                if timed in (None, kind):
                    operations.append(frame)
                if (reply := replies[kind]) == STORED:
                    reply = b"\0" + (len(operation.body) - 1).to_bytes(4)
                if reply is not None:
                    cloud.send(sealed(replace(operation.answer(reply), sequence=None)))
        time.sleep(0.05)
    assert operations, what
    first = operations[0]
    came = [frame.at - first.at for frame in operations]
    assert len(came) == len(times) and all(abs(a - b) < 0.4 for a, b in zip(came, times)), f"{what}: {came}"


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
    # Signed without the body's NUL, the write counts as unsigned, and gets no answer.
    short = sign(body[:-1], key)
    unsigned = replace(write, id=Value(Tag.UI16, 7), body=TOOL.bytes + bytes([len(short)]) + short + body)
    assert answered(cloud, [unsigned, write]) == {8}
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
