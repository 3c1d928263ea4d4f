"""The wCom library, against bytes worked out by hand, against openssl, and against itself."""

import hashlib
import os
import socket
import subprocess
import tty
from types import SimpleNamespace
from uuid import UUID, uuid4

import pytest

from sim.support import Reader
from sim.wcom import (ComID, Content, Device, Kind, Link, Message, PrivateKey, PublicKey, Refused, Reply, Segment,
                      Session, Tag, Value, pack_value, read_value, ui8)
from sim.wcom.link import DATA, POLL, FrameParser, pack_frame
from sim.wcom.values import crc16

ID = UUID("a3d1e733-0000-0000-0000-020000000001")


def test_checksums_and_identifiers():
    assert [crc16(b"123456789", initial).hex() for initial in (0xFFFF, 0xAFAF, 0xFAFA)] == ["906e", "a700", "7012"]
    point = ComID(b"\xa3\xd1\xe7\x33", b"\2\0\0\0\0\1", 0x0102, 5, Tag.FLOAT, ComID.READABLE)
    assert str(point.uuid) == "a3d1e733-0102-050a-0002-020000000001"
    assert ComID.of(point.uuid) == point


@pytest.mark.parametrize("value, wire", [
    (None, "00"), (ui8(7), "0107"), (Value(Tag.I16, -2), "06fffe"), (True, "0901"),
    (Value(Tag.FLOAT, 1.5), "0a3fc00000"), ("CF", "0c434600"), (b"\x0a\xff", "0d020aff"), (ID, "0e" + ID.hex),
    (Value(Tag.MAC, b"abcdef"), "10616263646566"), (Value(Tag.IP, b""), "11")])
def test_values(value, wire):
    assert pack_value(value).hex() == wire
    assert read_value(Reader(bytes.fromhex(wire))) == value


def test_header():
    wire = bytes.fromhex(f"01 eb 05 03 0b 01 02  020005  04 0000000000000009  0e{ID.hex}  0c4100  0100  0c6d00"
                         "020001 00000002 00000003  01 05  beef")
    message = Message(Kind.SEGMENT, "m", b"\xbe\xef", Content.JSON, id=Value(Tag.UI16, 5), sequence=Value(Tag.UI64, 9),
                      source=ID, channel_a="A", channel_b=ui8(0), segment=Segment(Value(Tag.UI16, 1), 2, 3), hops=2,
                      ack_wanted=True, signed=True, aes=True)
    assert message.pack() == wire
    message.hops = 3
    assert Message.unpack(wire) == message


def test_frames_are_found_among_damage_however_they_are_split():
    frame = pack_frame(DATA, b"123456789")
    assert frame == b"\xff\0\x09" + crc16(b"\xff\0\x09") + b"123456789\x90\x6e"
    parser = FrameParser()
    stream = b"\xff\1" + frame[:-1] + b"?" + pack_frame(POLL) + frame
    assert [found for byte in stream for found in parser.feed(bytes([byte]))] == [(POLL, b""), (DATA, b"123456789")]
    assert parser.skipped == 2 + len(frame)


@pytest.mark.parametrize("version, identity", [(1, "0e" + ID.hex), (2, ID.hex)])
def test_link_tells_its_network_and_then_polls(version, identity):
    ours, theirs = socket.socketpair()
    with ours, theirs, ours.makefile("rb") as incoming:
        link = Link(theirs, "net", ID).start(None)
        ours.sendall(pack_frame(DATA, bytes.fromhex(f"01 02 02 01 01 00 00 00  0{version} 01")))
        answer = pack_frame(DATA, bytes.fromhex(f"01 02 02 01 01 00 00 00  0{version} 02 0c6e657400 {identity}"))
        parser, frames = FrameParser(), []
        while answer not in frames[:-1]:
            frames += [pack_frame(*frame) for frame in parser.feed(incoming.read(1))]
        link.close()
    assert frames[-1] == pack_frame(POLL)


def test_key_files_and_signatures_agree_with_openssl(tmp_path):
    def openssl(*arguments, data):
        return subprocess.run(["openssl", *arguments], input=data, capture_output=True, check=True).stdout

    key = PrivateKey.generate(ID)
    public, private = key.public.pack(), key.pack("secret")
    assert public[:32] == bytes.fromhex(f"02 00ab {ID.hex} 00 0000000000000000 0400 008c")
    assert public[-4:] == b"\0\0" + crc16(public[3:-2], 0xAFAF)
    assert private[3:23] == bytes.fromhex(f"{ID.hex} 00 01 0400")
    assert private[-2:] == crc16(private[3:-2], 0xFAFA)

    locked, iv, salt = private[25:-82], private[-82:-66], private[-66:-2]
    secret = hashlib.pbkdf2_hmac("md5", b"secret", salt, 1024, 32)
    (tmp_path / "key").write_bytes(openssl("aes-256-cbc", "-d", "-K", secret.hex(), "-iv", iv.hex(), data=locked))
    signature = openssl("pkeyutl", "-sign", "-inkey", tmp_path / "key", data=hashlib.sha256(b"text").digest())
    assert PrivateKey.unpack(private, "secret").sign(b"text") == signature
    assert [PublicKey.unpack(public).verifies(signature, text) for text in (b"text", b"test")] == [True, False]


@pytest.fixture(params=["socket", "half-duplex terminal"])
def pair(request):
    """A client's session, and the server's that echoes what it is sent."""
    if request.param == "socket":
        streams = socket.socketpair()
    else:
        streams = [open(end, "r+b", buffering=0) for end in os.openpty()]
        tty.setraw(streams[1])
    links = [Link(stream, half_duplex=request.param != "socket") for stream in streams]
    keys = [PrivateKey.generate(uuid4()) for _ in links]
    client, server = devices = [Device(key.id, link.send, key=key) for key, link in zip(keys, links)]
    for link, device in zip(links, devices):
        link.start(device.receive)
    handlers = {"echo": lambda message: message.body, "who": lambda message: Reply(-5, str(message.signer))}
    yield SimpleNamespace(client=Session(client, "A", remote=server.id), server=Session(server, "A", handlers=handlers))
    for closable in *devices, *links, *streams:
        closable.close()


def test_big_messages_travel_in_pieces_both_ways(pair):
    body = os.urandom(20_000)
    assert pair.client.request("echo", body) == body
    assert pair.client.send(Kind.ONE_WAY, "note", body).kind == Kind.RELIABLE_ACK
    assert [message.body for message in pair.server.received] == [body, body]
    with pytest.raises(TimeoutError):
        pair.client.request("unknown", timeout=0.2)


def test_encryption_and_signatures_need_a_known_key(pair):
    client, server = pair.client.device, pair.server.device
    assert pair.client.call("who", signed=True) == (-5, "None")
    with pytest.raises(Refused, match="status 1"):
        pair.client.encrypt(server.key.public)

    server.public_keys[client.id] = client.key.public
    secure = pair.client.encrypt(server.key.public)
    assert secure.call("who", signed=True) == (-5, str(client.id))
    assert secure.request("echo", bytes(2000)) == bytes(2000)
    pair.server.received.wait(method="echo", decrypted=True, channel_a=secure.channel_a)
    pair.client.received.wait(method="CF", channel_a=secure.channel_a)


def test_segment_operations_on_the_wire():
    sent, peer = [], uuid4()

    def answer(operation):
        sent.append((*operation.segment[1:], operation.body[:9].hex(), len(operation.pack())))
        stored = b"\0" + (len(operation.body) - 1).to_bytes(4)
        device.receive(operation.answer(b"\0\0" if operation.segment.size else stored))

    device = Device(ID, answer)
    device.send(Message(Kind.RESPONSE, body=b"\xee" * 600, id=Value(Tag.UI16, 7), destination=peer), timeout=4)
    device.close()
    assert sent == [(0, 600, "010902000700002710", 73), (1, 0, "01" + "ee" * 8, 500),
                    (436, 0, "01" + "ee" * 8, 230), (1, 600, "01", 65)]
