"""The relay: named networks of devices behind websockets, and peers that join them from inside."""

import base64
import contextlib
import hashlib
import http.client
import itertools
import json
import os
import struct
import threading
import time
from dataclasses import dataclass, replace
from enum import IntEnum

from .support import PATIENCE, Journal, Reader, TcpService, cstring, wait_for

Protocol = IntEnum("Protocol", "INFORMATION REGISTRATION NETWORK CHANNEL_CONTROL DATA")
#: A reply has the number after its request's.
Kind = IntEnum("Kind", "CONTROL MESSAGE ACKED ACK PUBLISH ASK_NETWORK NETWORK_REPLY PUBLISH_ALL ASK_ALL ALL_REPLY "
                       "REQUEST REPLY TRANSFER TRANSFER_REPLY SEGMENT SEGMENT_ACK", start=0)

_ANY_DEVICE = 0xFFFF
_LARGEST_WHOLE_PAYLOAD = 9222
_SEGMENT_SIZE = 9216
_ACCEPTED = b"\1\0"  # Version and status.
_BINARY, _CLOSE, _PING, _PONG = 2, 8, 9, 10
_WEBSOCKET_GUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


@dataclass
class Packet:
    kind: Kind
    protocol: Protocol
    method: str
    payload: bytes = b""
    network: str = ""
    port: int = 0
    source: int = 0
    destination: int = 0
    id: int = 1
    extra: int = 0
    segments: int = 0
    cipher: int = 0

    @property
    def json(self):
        return json.loads(self.payload.rstrip(b"\0"))

    def pack(self):
        return (struct.pack(">BBHBHBx", 2, self.protocol << 4 | self.kind, self.segments, self.extra, self.id,
                            self.cipher)
                + _pack_name(self.network) + struct.pack(">BHH", self.port, self.source, self.destination)
                + _pack_name(self.method) + len(self.payload).to_bytes(2) + self.payload)

    @classmethod
    def unpack(cls, data):
        reader = Reader(data)
        reader.expect(b"\2")
        kinds, segments, extra, packet_id, cipher = struct.unpack(">BHBHB", reader.take(7))
        reader.expect(b"\0")  # The controller sends no authentication block.
        network, route, method = _read_name(reader), struct.unpack(">BHH", reader.take(5)), _read_name(reader)
        return cls(Kind(kinds & 15), Protocol(kinds >> 4), method, reader.take(reader.number(2)), network, *route,
                   packet_id, extra, segments, cipher)


def _pack_name(name):
    return bytes([len(name.encode())]) + cstring(name)


def _read_name(reader):
    name = reader.take(reader.number()).decode()
    reader.expect(b"\0")
    return name


def accept_proof(key):
    """What the server's handshake answers to the client's `Sec-WebSocket-Key`."""
    return base64.b64encode(hashlib.sha1((key + _WEBSOCKET_GUID).encode()).digest()).decode()


def unmasked(frame):
    """The payload of a whole websocket frame, masked or not."""
    length = frame[1] & 0x7F
    at = 2 + {126: 2, 127: 8}.get(length, 0)
    mask = frame[at:at + 4] if frame[1] & 0x80 else bytes(4)
    return bytes(byte ^ key for byte, key in zip(frame[at + 4 * bool(frame[1] & 0x80):], itertools.cycle(mask)))


class _WebSocket:
    """The server's end. It also takes unmasked frames, as the controller's pings are."""

    def __init__(self, connection, incoming, frames):
        self._connection = connection
        self._incoming = incoming
        self._frames = frames
        self._writing = threading.Lock()

    def accept(self):
        """Shakes hands, and returns the request's headers."""
        line = self._incoming.readline()
        if not line:
            raise EOFError
        Reader(line).expect(b"GET /Quorl HTTP/1.1\r\n")
        headers = http.client.parse_headers(self._incoming)
        proof = accept_proof(headers["Sec-WebSocket-Key"]).encode()
        self._connection.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                 b"Sec-WebSocket-Accept: " + proof + b"\r\n\r\n")
        return headers

    def messages(self):
        while True:
            first, second = frame = self._read(2)
            length = second & 0x7F
            if length >= 126:
                frame += (extended := self._read(2 if length == 126 else 8))
                length = int.from_bytes(extended)
            frame += self._read(4 * bool(second & 0x80) + length)
            self._frames.append(frame)
            payload = unmasked(frame)
            if first & 15 == _CLOSE:
                return
            if first & 15 == _PING:
                self.send(payload, _PONG)
            elif first & 15 == _BINARY:
                yield payload

    def send(self, payload, opcode=_BINARY):
        length = bytes([len(payload)]) if len(payload) < 126 else b"\x7e" + len(payload).to_bytes(2)
        with self._writing, contextlib.suppress(OSError):
            self._connection.sendall(bytes([0x80 | opcode]) + length + payload)

    def _read(self, count):
        if len(data := self._incoming.read(count)) < count:
            raise EOFError
        return data


@dataclass(eq=False)
class _Member:
    network: str
    id: int
    deliver: object
    ports: set


class Relay(TcpService):
    def __init__(self, bind):
        super().__init__(bind)
        self.handshakes = Journal()  #: The headers of each websocket request.
        self.traffic = Journal()  #: Every packet that came in over a connection.
        self.frames = Journal()  #: Every websocket frame that came in, as it came, masked.
        self.answers = Journal()  #: Every packet that it sent over a connection, as the relay itself.
        self.challenge = None  #: What registration asks clients to send back; when None, 16 random bytes for each.
        self._members = []
        self._peers = set()
        self._ids = itertools.count(1)

    def join(self, network):
        """A peer in the network, listening on every port. It outlasts a restart of the relay."""
        peer = Peer(self, str(network), next(self._ids))
        self._peers.add(peer.id)
        self._members.append(_Member(peer.network, peer.id, peer.receive, set(range(256))))
        return peer

    def listeners(self, network, port):
        """The device IDs of the connected clients that listen on a port, oldest first."""
        return [member.id for member in self._members.copy()
                if member.network == str(network) and port in member.ports and member.id not in self._peers]

    def wait_listener(self, network, port, timeout=PATIENCE):
        return wait_for(lambda: self.listeners(network, port), f"a listener on port {port} of {network}", timeout)[-1]

    def forward(self, packet):
        for member in self._members.copy():
            at_home = member.network == packet.network
            if packet.kind in (Kind.PUBLISH_ALL, Kind.ASK_ALL):
                meant = not (at_home and member.id == packet.source)
            elif packet.kind in (Kind.PUBLISH, Kind.ASK_NETWORK):
                meant = at_home and member.id != packet.source
            else:
                meant = (at_home or packet.kind == Kind.ALL_REPLY) and member.id == packet.destination
            if meant and (packet.protocol == Protocol.NETWORK or packet.port in member.ports):
                member.deliver(packet)

    def _serve(self, connection):
        with connection.makefile("rb") as incoming:
            websocket = _WebSocket(connection, incoming, self.frames)
            self.handshakes.append(websocket.accept())
            client = _Client(websocket, self._members, self._ids, self.challenge or os.urandom(16), self.answers)
            try:
                for packet in map(Packet.unpack, websocket.messages()):
                    self.traffic.append(packet)
                    if packet.kind == Kind.CONTROL:
                        client.control(packet)
                    else:
                        self.forward(packet)
            finally:
                client.leave_all()


class _Client:
    """Registers one connection, and keeps its memberships."""

    def __init__(self, websocket, members, ids, challenge, answers):
        self._websocket = websocket
        self._members = members
        self._ids = ids
        self._challenge = challenge
        self._answers = answers
        self._registered = False
        self._joined = {}

    def control(self, packet):
        member = self._joined.get(packet.network)
        match packet.method:
            case "RV_REQ":
                self._send(replace(packet, method="RV_RESP", payload=self._challenge))
            case "CHA_REQ":
                self._registered = packet.payload == self._challenge
                self._send(replace(packet, method="CHA_RESP", payload=bytes([self._registered])))
                self._send(Packet(Kind.CONTROL, Protocol.INFORMATION, "IP", bytes([1, 192, 0, 2, 1])))
                self._send(Packet(Kind.CONTROL, Protocol.INFORMATION, "NTC", struct.pack(">BI", 1, int(time.time()))))
            case "VNW_REQ" if self._registered:
                self._join(packet)
            case "LISTEN" if member:
                # Confirmed first, so that no packet for the port overtakes the confirmation.
                self._confirm(packet)
                member.ports.add(packet.port)
            case "UNLISTEN" if member:
                member.ports.discard(packet.port)
                self._confirm(packet)
            case "UNREGISTER" if member:
                self._leave(packet.network)
                self._confirm(packet)

    def leave_all(self):
        for network in list(self._joined):
            self._leave(network)

    def _join(self, request):
        reader = Reader(request.payload)
        network, _flags, asked = reader.take(reader.number()).decode(), reader.number(), reader.number(2)
        if network not in self._joined:
            self._joined[network] = _Member(network, next(self._ids) if asked == _ANY_DEVICE else asked, self._send,
                                            set())
            self._members.append(self._joined[network])
        # Until this arrives, the client knows itself by the ID that it asked for.
        self._send(replace(request, method="VNW_RESP", network=network, destination=asked,
                           payload=struct.pack(">BH", 0, self._joined[network].id)))

    def _leave(self, network):
        self._members.remove(self._joined.pop(network))

    def _confirm(self, request):
        self._send(replace(request, source=0, destination=request.source, payload=b"\0"))

    def _send(self, packet):
        self._answers.append(packet)
        self._websocket.send(packet.pack())


class Peer:
    """A tool in a relay network. Payloads of any size go both ways; one that is not bytes is sent as JSON."""

    def __init__(self, relay, network, device_id):
        self.network = network
        self.id = device_id
        self.received = Journal()  #: Every whole packet for it, published ones included.
        self._relay = relay
        self._packet_ids = itertools.count(1)
        self._transfer_answers = Journal()
        self._arrivals = {}

    def request(self, device, port, method, payload=b"", *, kind=Kind.REQUEST, protocol=Protocol.DATA,
                timeout=PATIENCE):
        """Sends a request and returns the first reply."""
        sent = self.send(device, port, method, payload, kind=kind, protocol=protocol)
        return self.received.wait(kind=kind + 1, id=sent.id, timeout=timeout)

    def send(self, device, port, method, payload=b"", *, kind=Kind.MESSAGE, protocol=Protocol.DATA):
        if not isinstance(payload, bytes):
            payload = cstring(json.dumps(payload))
        packet = Packet(kind, protocol, method, payload, self.network, port, self.id, device, next(self._packet_ids))
        if len(payload) <= _LARGEST_WHOLE_PAYLOAD:
            self._relay.forward(packet)
        else:
            self._send_in_segments(packet)
        return packet

    def receive(self, packet):
        key = packet.source, packet.id
        if packet.kind in (Kind.TRANSFER_REPLY, Kind.SEGMENT_ACK):
            self._transfer_answers.append(packet)
        elif packet.kind == Kind.TRANSFER:
            reader = Reader(packet.payload)
            reader.expect(b"\2")
            self._arrivals[key] = bytearray(reader.number(4))
            self._answer(packet, Kind.TRANSFER_REPLY, "SEG", _ACCEPTED)
        elif packet.segments and key in self._arrivals:
            self._on_segment(packet, key)
        else:
            self._deliver(packet)

    def _deliver(self, packet):
        self.received.append(packet)
        if packet.kind == Kind.ACKED:
            self._answer(packet, Kind.ACK, packet.method, b"")

    def _answer(self, packet, kind, method, payload):
        self._relay.forward(replace(packet, kind=kind, method=method, payload=payload, segments=0, source=self.id,
                                    destination=packet.source))

    def _on_segment(self, packet, key):
        reader, whole = Reader(packet.payload), self._arrivals[key]
        offset, data = reader.number(4), reader.take(reader.number(2))
        if offset + len(data) > len(whole):
            raise ValueError(f"a segment ends at {offset + len(data)} of {len(whole)}")
        whole[offset:offset + len(data)] = data
        self._answer(packet, Kind.SEGMENT_ACK, "SEG", _ACCEPTED + len(data).to_bytes(2))
        if packet.kind != Kind.SEGMENT:
            self._deliver(replace(packet, payload=bytes(self._arrivals.pop(key)), segments=0))

    def _send_in_segments(self, big):
        announcement = struct.pack(">BIB", 2, len(big.payload), big.kind)
        self._step(replace(big, kind=Kind.TRANSFER, method="SEG", payload=announcement), _ACCEPTED)
        offsets = range(0, len(big.payload), _SEGMENT_SIZE)
        for offset, left in zip(offsets, range(len(offsets), 0, -1)):
            data = big.payload[offset:offset + _SEGMENT_SIZE]
            segment = replace(big, kind=Kind.SEGMENT if left > 1 else big.kind, segments=left,
                              payload=struct.pack(">IH", offset, len(data)) + data)
            self._step(segment, _ACCEPTED + len(data).to_bytes(2))

    def _step(self, packet, expected):
        self._relay.forward(packet)
        answer = self._transfer_answers.wait(source=packet.destination, id=packet.id)
        self._transfer_answers.remove(answer)
        Reader(answer.payload).expect(expected)
