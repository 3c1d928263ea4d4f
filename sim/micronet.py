"""A field device on the MicroNet line."""

import hashlib
from dataclasses import dataclass
from uuid import UUID

from .support import Reader
from .wcom import ComID, Device, Kind, Session, Tag, pack_value, read_value, ui8
from .wcom.values import read_uuid

_VERSION = b"\1"
_SENDER_KIND = b"\1"
_DEVICE_TYPE = bytes.fromhex("0a0b0c0d")
_DIGITAL_INPUT, _DIGITAL_OUTPUT = 2, 3


@dataclass
class Peripheral:
    id: UUID
    writable: bool
    value: bool = False
    copy: bool | None = None  #: The controller's value, as last heard.


class MicroNetDevice:
    """Plugs the controller's "ttyUSB0" and sits on it. Use it in a `with`. An output follows the controller."""

    def __init__(self, controller, mac=bytes.fromhex("020000000107"), function="io", channel=ui8(1)):
        self.id = ComID(_DEVICE_TYPE, mac).uuid
        self.virtual_id = str(UUID(bytes=hashlib.md5(f"UUID({self.id})".encode()).digest()))
        self.network = None  #: As the controller gave it.
        self.peripherals = {}
        self._controller = controller
        self._mac = mac
        self._device = Device(self.id, lambda message: self._link.send(message))
        self._base = Session(self._device, None)
        self.session = Session(self._device, function, channel, controller.id, handlers={"Peripheral": self._on_value})
        self.plug()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self._device.close()

    def plug(self):
        """Again after `port.unplug()`."""
        self.port = self._controller.plug("ttyUSB0")
        self._link = self.port.link().start(self._device.receive)

    def bind(self):
        """Announces itself, and returns whether the controller knew it."""
        # The controller drops what is waiting when it opens the port, and a second copy would find the device known.
        self._base.received.clear()
        self._base.received.wait(method="CF")
        body = _VERSION + pack_value(self.session.channel_a) + pack_value(self.session.channel_b)
        reader = Reader(self._base.request("Bind", body))
        reader.expect(_VERSION)
        known, self.network = {0: False, 1: True}[reader.number()], read_value(reader)
        return known

    def add(self, writable):
        """A new digital output or input, which the controller learns of when it is reported."""
        kind, access = (_DIGITAL_OUTPUT, ComID.WRITABLE) if writable else (_DIGITAL_INPUT, 0)
        point = ComID(_DEVICE_TYPE, self._mac, len(self.peripherals), kind, Tag.BOOL, access | ComID.READABLE).uuid
        self.peripherals[point] = Peripheral(point, writable)
        return self.peripherals[point]

    def report(self, peripheral, value):
        peripheral.value = value
        values = pack_value(value) + pack_value(peripheral.copy)
        self.session.send(Kind.ONE_WAY, "Peripheral", _VERSION + peripheral.id.bytes + _VERSION + _SENDER_KIND + values)

    def _on_value(self, message):
        reader = Reader(message.body)
        reader.expect(_VERSION)
        peripheral = self.peripherals[read_uuid(reader)]
        reader.expect(_VERSION + _SENDER_KIND)
        peripheral.copy, its_copy = read_value(reader), read_value(reader)
        value = peripheral.copy if peripheral.writable and peripheral.copy is not None else peripheral.value
        if its_copy != value or value != peripheral.value:
            self.report(peripheral, value)
