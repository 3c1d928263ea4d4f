"""Typed values, identifiers and the checksum.

NONE, BOOL, STRING, BUFFER and UUID are Python's None, bool, str, bytes and UUID. The other types are a `Value`.
"""

import struct
from enum import IntEnum
from typing import NamedTuple
from uuid import UUID

from ..support import cstring

Tag = IntEnum("Tag", "NONE UI8 UI16 UI32 UI64 I8 I16 I32 I64 BOOL FLOAT DOUBLE STRING BUFFER UUID E48ID MAC IP",
              start=0)

_LAYOUTS = {Tag.UI8: ">B", Tag.UI16: ">H", Tag.UI32: ">I", Tag.UI64: ">Q", Tag.I8: ">b", Tag.I16: ">h", Tag.I32: ">i",
            Tag.I64: ">q", Tag.FLOAT: ">f", Tag.DOUBLE: ">d", Tag.E48ID: "6s", Tag.MAC: "6s",
            Tag.IP: "0s"}  # An address travels as its tag alone.


class Value(NamedTuple):
    tag: Tag
    data: int | float | bytes


def ui8(number):
    return Value(Tag.UI8, number)


def pack_value(value):
    match value:
        case None:
            return bytes([Tag.NONE])
        case bool():
            return bytes([Tag.BOOL, value])
        case str():
            return bytes([Tag.STRING]) + cstring(value)
        case bytes():
            return bytes([Tag.BUFFER, len(value)]) + value
        case UUID():
            return bytes([Tag.UUID]) + value.bytes
    return bytes([value.tag]) + struct.pack(_LAYOUTS[value.tag], value.data)


def read_value(reader):
    match tag := Tag(reader.number()):
        case Tag.NONE:
            return None
        case Tag.BOOL:
            return bool(reader.number())
        case Tag.STRING:
            return reader.text()
        case Tag.BUFFER:
            return reader.take(reader.number())
        case Tag.UUID:
            return read_uuid(reader)
    layout = _LAYOUTS[tag]
    return Value(tag, *struct.unpack(layout, reader.take(struct.calcsize(layout))))


def read_uuid(reader):
    return UUID(bytes=reader.take(16))


class ComID(NamedTuple):
    """Names a device, or a point of one. It travels as a UUID."""

    device_type: bytes
    mac: bytes
    index: int = 0
    type: int = 0
    value_type: int = Tag.NONE
    access: int = 0

    WRITABLE, READABLE, EVENT_MODE = 1, 2, 4

    @property
    def uuid(self):
        return UUID(bytes=struct.pack(">4sHBBxB6s", self.device_type, self.index, self.type, self.value_type,
                                      self.access, self.mac))

    @classmethod
    def of(cls, uuid):
        device_type, *point, mac = struct.unpack(">4sHBBxB6s", uuid.bytes)
        return cls(device_type, mac, *point)


def _crc_of_byte(register):
    for _ in range(8):
        register = (register >> 1) ^ (0x8408 if register & 1 else 0)
    return register


_CRC_TABLE = [_crc_of_byte(byte) for byte in range(256)]


def crc16(data, initial=0xFFFF):
    """The two bytes that follow `data` on the wire. The initial value also masks the result."""
    register = initial
    for byte in data:
        register = (register >> 8) ^ _CRC_TABLE[(register ^ byte) & 0xFF]
    return (initial & ~register).to_bytes(2)
