"""One message and its header."""

import json
import struct
from dataclasses import dataclass
from enum import IntEnum
from typing import NamedTuple
from uuid import UUID

from ..support import Reader, cstring
from .values import Tag, Value, pack_value, read_value


class Kind(IntEnum):
    """The message type. Whatever answers a message has the next number."""

    NOTIFICATION = 1
    STACK_REQUEST = 2
    STACK_RESPONSE = 3
    STACK_RESPONSE_ACK = 4
    ONE_WAY = 5
    RELIABLE = 6
    RELIABLE_ACK = 7
    REQUEST = 8
    RESPONSE = 9
    RESPONSE_ACK = 10
    SEGMENT = 11
    SEGMENT_RESPONSE = 12
    SEGMENT_RESPONSE_ACK = 13


REQUESTS = {Kind.STACK_REQUEST, Kind.REQUEST, Kind.SEGMENT}
RESPONSES = {Kind(kind + 1) for kind in REQUESTS}
ACKS = {Kind(kind + 1) for kind in (*RESPONSES, Kind.RELIABLE)}


class Content(IntEnum):
    RAW = 0
    RESERVED = 1
    JSON = 2


class Segment(NamedTuple):
    id: Value
    address: int
    size: int


_VALUES = ("id", "sequence", "network", "source", "destination", "channel_a", "channel_b", "method")
_PROTECTIONS = ("signed", "rsa", "aes")
_HAS_SEQUENCE = 2
_HAS_SEGMENT, _IS_SERVICE, _HAS_PROTECTION = 1, 2, 4


def json_body(data):
    return cstring(json.dumps(data, separators=(",", ":")))


@dataclass
class Message:
    kind: Kind
    method: str | None = None
    body: bytes = b""
    content: Content = Content.RAW
    id: Value | None = None
    sequence: Value | None = Value(Tag.UI64, 0)
    network: UUID | None = None
    source: UUID | None = None
    destination: UUID | None = None
    channel_a: object = None
    channel_b: object = None
    segment: Segment | None = None
    hops: int = 0
    ack_wanted: bool = False
    service: bool = False
    signed: bool = False
    rsa: bool = False
    aes: bool = False
    # Not on the wire: what a session found when it opened the message.
    signer: UUID | None = None
    decrypted: bool = False

    @property
    def json(self):
        return json.loads(Reader(self.body).text())

    def answer(self, body=b"", content=Content.RAW):
        """The response to this message, or its acknowledgement."""
        kind = Kind(self.kind + 1)
        return Message(kind, None if kind in ACKS else self.method, body, content, id=self.id, sequence=self.sequence,
                       network=self.network, source=self.destination, destination=self.source,
                       channel_a=self.channel_a, channel_b=self.channel_b, segment=self.segment)

    def answers(self, sent):
        return (self.kind == sent.kind + 1 and self.id == sent.id and self.destination == sent.source
                and sent.destination in (None, self.source)
                and (sent.kind != Kind.SEGMENT or self.segment.id == sent.segment.id))

    def pack(self):
        values = [getattr(self, name) for name in _VALUES]
        present = _bits(value is not None for value in values) | _HAS_SEQUENCE
        protection = _bits(getattr(self, name) for name in _PROTECTIONS)
        extras = _bits([self.segment, self.service, protection])
        header = bytes([1, present, extras, self.hops + 1, self.kind, self.ack_wanted, self.content])
        header += b"".join(pack_value(value) for bit, value in enumerate(values) if present >> bit & 1)
        if self.segment:
            header += pack_value(self.segment.id) + struct.pack(">II", self.segment.address, self.segment.size)
        if protection:
            header += bytes([1, protection])
        return header + self.body

    @classmethod
    def unpack(cls, payload):
        reader = Reader(payload)
        reader.expect(b"\1")
        present, extras, hops, kind, ack_wanted, content = reader.take(6)
        message = cls(Kind(kind), content=Content(content), hops=hops, ack_wanted=bool(ack_wanted),
                      service=bool(extras & _IS_SERVICE))
        for bit, name in enumerate(_VALUES):
            setattr(message, name, read_value(reader) if present >> bit & 1 else None)
        if extras & _HAS_SEGMENT:
            message.segment = Segment(read_value(reader), reader.number(4), reader.number(4))
        if extras & _HAS_PROTECTION:
            reader.expect(b"\1")
            protection = reader.number()
            for bit, name in enumerate(_PROTECTIONS):
                setattr(message, name, bool(protection >> bit & 1))
        message.body = reader.rest()
        return message


def _bits(flags):
    return sum(1 << bit for bit, flag in enumerate(flags) if flag)
