"""The outside services, spoken to as a controller speaks to them."""

import hashlib
import http.client
import os
import socket
import time
from urllib.parse import urlsplit
from uuid import uuid4

import pytest

from sim import cloud
from sim.relay import Kind as PacketKind
from sim.support import Reader
from sim.wcom import Device, Kind, Link, PrivateKey, Refused, Reply, Session, ui8


@pytest.fixture
def connect(rig):
    """Connects a new device to the cloud."""
    closables = []

    def connect():
        connection, key = rig.connect(8080), PrivateKey.generate(uuid4())
        link = Link(connection)
        device = Device(key.id, link.send, key=key)
        closables.extend([device, link.start(device.receive), connection])
        return device

    yield connect
    for closable in closables:
        closable.close()


def test_central_asks_for_data_until_it_has_it(rig, connect):
    session = Session(connect(), "Central", remote=cloud.CENTRAL_ID, network=cloud.CENTRAL_NETWORK)
    heartbeat = b"\1\1" + hashlib.md5(b'{"boot": 0}').digest()
    assert session.request("Heartbeat", heartbeat) == b"\1\0\1"
    session.send(Kind.RELIABLE, "Data", b'\1{"boot": 0}\0')
    assert session.request("Heartbeat", heartbeat) == b"\1\0\0"
    assert rig.cloud.central.data == {session.device.id: {"boot": 0}}


def test_auth_learns_keeps_and_restores_keys(rig, connect):
    device, auth = connect(), rig.cloud.auth
    private, public = device.key.pack("secret"), device.key.public.pack()
    session = Session(device, "Auth", remote=cloud.AUTH_ID, network=cloud.AUTH_NETWORK)
    with pytest.raises(Refused, match="status 1"):
        session.encrypt(auth.key.public)
    session.send(Kind.RELIABLE, "SetPublicKey", b"\1" + public)
    session = session.encrypt(auth.key.public)

    own = b"\2" + device.id.bytes + b"\1\0\0" + hashlib.md5(private).digest() + hashlib.md5(public).digest()
    assert session.request("GetKey", own) == b"\2\xff"
    session.request("SetKey", b"\1" + private + public)
    assert session.request("GetKey", own) == b"\2\1"
    assert session.request("GetKey", own[:17] + b"\0") == b"\2\0\1" + private + b"\1" + public
    assert session.request("GetKey", b"\2" + rig.tool.id.bytes + b"\0") == b"\2\0\0\1" + rig.tool.key.public.pack()
    session.request("SendNotification", b"\1" + rig.tool.id.bytes + b"Title\0Text\0")
    assert auth.notifications == [(device.id, rig.tool.id, "Title", "Text")]


def test_file_server_takes_an_upload_once(rig, connect):
    device = connect()
    rig.cloud.public_keys[device.id] = device.key.public
    session = Session(device, "Global", remote=cloud.FILES_ID, network=cloud.FILES_NETWORK)
    session = session.encrypt(rig.cloud.files.key.public)
    request = b"\1\0\0\0\3\1" + hashlib.md5(b"abc").digest() + b"a.log\0"
    reply = Reader(session.request("req", request))
    reply.expect(b"\1\0")
    url, read_key, write_key = urlsplit(reply.text()), reply.take(16), reply.take(16)

    def exchange(method, key, body=None):
        client = http.client.HTTPConnection(url.hostname)
        with rig.connect(80, url.hostname) as client.sock:
            client.request(method, f"{url.path}?key={key.hex()}", body)
            response = client.getresponse()
            return response.status, response.read()

    assert exchange("PUT", read_key, b"abc") == (403, b"")
    assert exchange("PUT", write_key, b"abc") == (200, b"")
    assert exchange("GET", read_key) == (200, b"abc")
    assert session.request("req", request) == b"\1\1" + url.geturl().encode() + b"\0" + read_key


def test_tool_and_controllers_reach_each_other_until_the_cloud_stops(rig, connect):
    first, second, network = connect(), connect(), uuid4()
    service = Session(first, "Services", ui8(0), network=network, handlers={"list": lambda m: Reply(0, m.json)})
    service.send(Kind.NOTIFICATION, "CF")
    assert rig.tool.session(first.id, "Services").call("list", ["x" * 999]) == (0, ["x" * 999])
    assert Session(second, "Services", ui8(0), first.id, network).call("list") == (0, {})
    service.send(Kind.ONE_WAY, "Events", b"news")
    assert rig.tool.received.wait(method="Events").body == second.received.wait(method="Events", hops=2).body == b"news"

    rig.cloud.restart()
    assert not rig.cloud.is_online(first.id)
    rig.connect(8080).close()


def test_relay_registers_a_client_and_forwards_to_its_port(rig):
    def exchange(sent, *expected):
        packet, mask = bytes.fromhex(sent), b"\1\2\3\4"
        client.sendall(bytes([0x82, 0x80 | len(packet)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(packet)))
        return [take(each) for each in expected][-1]

    def take(start):
        assert incoming.read(1) == b"\x82"
        reader = Reader(incoming.read(incoming.read(1)[0]))
        reader.expect(bytes.fromhex(start))
        return reader.rest()

    def method(name):
        return f"{len(name):02x} {name.encode().hex()} 00"

    with rig.connect(80) as client, client.makefile("rb") as incoming:
        client.sendall(b"GET /Quorl HTTP/1.1\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n\x89\x00")
        assert incoming.readline() == b"HTTP/1.1 101 Switching Protocols\r\n"
        assert http.client.parse_headers(incoming)["Sec-WebSocket-Accept"] == "s3pPLMBiTxaQ9kYGzzhZRbK+xOo="
        assert incoming.read(2) == b"\x8a\x00"

        control, nowhere = "0000 01 0001 00 00", "00 00  00 0000 0000"
        challenge = exchange(f"02 20 {control} {nowhere} {method('RV_REQ')} 0002 0001",
                             f"02 20 {control} {nowhere} {method('RV_RESP')}")
        exchange(f"02 20 {control} {nowhere} {method('CHA_REQ')} {challenge.hex()}",
                 f"02 20 {control} {nowhere} {method('CHA_RESP')} 0001 01", "02 10", "02 10")
        exchange(f"02 30 {control} {nowhere} {method('VNW_REQ')} 0005 01 6e 00 ffff",
                 f"02 30 {control} 016e00 00 0000 ffff {method('VNW_RESP')} 0003 00 0001")
        exchange(f"02 40 {control} 016e00 61 0001 0000 {method('LISTEN')} 0000",
                 f"02 40 {control} 016e00 61 0000 0001 {method('LISTEN')} 0001 00")

        peer, device = rig.relay.join("n"), rig.relay.wait_listener("n", 97)
        peer.send(device, 12, "unheard")
        peer.send(device, 97, "get", {}, kind=PacketKind.REQUEST)
        take(f"02 5a 0000 00 0002 00 00 016e00 61 0002 0001 {method('get')} 0003 7b7d00")
        rig.relay.stop()
        assert incoming.read() == b"" and not rig.relay.listeners("n", 97)


def test_relay_peers_exchange_segments_and_publications(rig):
    first, second, stranger, payload = rig.relay.join("n"), rig.relay.join("n"), rig.relay.join("m"), os.urandom(20_000)
    assert first.request(second.id, 12, "put", payload, kind=PacketKind.ACKED).payload == b""
    first.send(0, 115, "Update", {"value": "1"}, kind=PacketKind.PUBLISH)
    assert [packet.payload for packet in second.received] == [payload, b'{"value": "1"}\0']
    assert not stranger.received and not first.received.matching(method="Update")


def test_time_server_tells_its_time(rig):
    rig.time_server.offset = 3600
    with rig.sandbox.new_socket(socket.SOCK_DGRAM) as client:
        earliest = int(time.time())
        client.sendto(b"\x1b" + bytes(47), ("127.0.0.1", 123))
        answer = client.recv(64)
    # No leap second, version 3, mode "server", and a stratum: the controller takes no time from a server without one.
    assert len(answer) == 48 and answer[0] == 0x1C and answer[1] != 0
    assert earliest <= (int.from_bytes(answer[40:44]) + 2085978496) % 2**32 - 3600 <= time.time()
