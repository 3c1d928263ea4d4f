"""The IO board: its channels, its clock and its bootloader, on the controller's "/dev/ttyUSB4"."""

import hashlib
import itertools
import struct
import threading
import time
from dataclasses import dataclass, replace
from enum import IntEnum
from typing import NamedTuple
from uuid import uuid4

from .support import Journal, Reader, background, cstring, wait_for
from .wcom import Kind, Message, Tag, Value, pack_value, read_value
from .wcom.values import crc16
from .web import Response

Type = IntEnum("Type", {"DIGITAL_INPUT": 2, "DIGITAL_OUTPUT": 3, "ANALOG_INPUT": 5, "ANALOG_OUTPUT": 6, "RGB": 9,
                        "RTC": 10})
INPUT, OUTPUT = 1, 2
BOOTLOADER, FIRMWARE = 1, 2
NEWEST, NO_UPDATES = 0, 1  #: Any other firmware target is a version.
TAKEN, NO_CHANGE, NEWER, COUNT_DIFFERS = range(4)

MODEL_NAME, MODEL_ID = "IO 8", 3

_FIELD_SIZES = {0: 0, Type.DIGITAL_INPUT: 33, Type.DIGITAL_OUTPUT: 33, Type.ANALOG_INPUT: 13, Type.ANALOG_OUTPUT: 12,
                Type.RGB: 0, Type.RTC: 2}
_FACTORY_TIME = 1_600_000_000_000
_REPORT_SECONDS = 1.0
_FLASH_START = 0x8000
_LINE_SIZE = 128


class Settings(NamedTuple):
    save_time: int
    count: int
    target: int
    release: str

    def pack(self):
        return struct.pack(">BQHI17s", 4, *self[:3], self.release.encode())

    @classmethod
    def unpack(cls, reader):
        reader.expect(b"\4")
        *numbers, release = struct.unpack(">QHI17s", reader.rest())
        return cls(*numbers, Reader(release).text())


@dataclass(frozen=True)
class Description:
    save_time: int
    type: int
    channel: int
    side: int
    name: str
    fields: bytes  #: The type's data, without its version.
    spare: int = 0

    def pack(self):
        head = struct.pack(">BQBBBB", 2, self.save_time, self.type, self.channel, self.side, self.spare)
        return head + cstring(self.name) + (b"\1" + self.fields if self.type else b"")

    @classmethod
    def unpack(cls, reader):
        reader.expect(b"\2")
        save_time, (kind, channel, side, spare), name = reader.number(8), reader.take(4), reader.text()
        reader.expect(b"\1" if kind else b"")
        if reader.left != _FIELD_SIZES[kind]:
            raise ValueError(f"{reader.left} bytes of data for a peripheral of type {kind}")
        return cls(save_time, kind, channel, side, name, reader.rest(), spare)


class Channel:
    """`value` is a bool, a float or, of a light, 16 bytes. A test sets that of an input and reads that of an output."""

    def __init__(self, board, kind, channel, side, name, value):
        self.index = len(board.channels)
        self.description = Description(_FACTORY_TIME, kind, channel, side, name, bytes(_FIELD_SIZES[kind]))
        self.commands = Journal()  #: Every value that the controller has sent, but for NONE.
        self._board = board
        self._value = value
        board.channels.append(self)

    @property
    def value(self):
        return self._value

    @value.setter
    def value(self, value):
        self._value = value
        self.report()

    @property
    def measure_type(self):
        """Of an analog input."""
        return self.description.fields[0]

    def wait(self, value):
        wait_for(lambda: self.value == value, f"{self.description.name} to be {value}")

    def report(self):
        self._board.send(Message(Kind.ONE_WAY, body=self.index.to_bytes(2) + pack_value(self._on_wire())))

    def command(self, value):
        if _tag_of(value) != _tag_of(self._on_wire()):
            raise ValueError(f"{self.description.name} cannot take {value}")
        value = value.data if isinstance(value, Value) else value
        if self.description.side == OUTPUT:
            self._apply(value)
        self.commands.append(value)

    def _apply(self, value):
        self.value = value

    def _on_wire(self):
        analog = self.description.type in (Type.ANALOG_INPUT, Type.ANALOG_OUTPUT)
        return Value(Tag.FLOAT, self.value) if analog else self.value


class Clock(Channel):
    def __init__(self, board):
        super().__init__(board, Type.RTC, 0, OUTPUT, "INT/RTC", None)
        self.offset = 0.0  #: Seconds that it runs ahead of this machine.

    @property
    def value(self):
        return int((time.time() + self.offset) * 1000)

    def _apply(self, value):
        # The controller repeats its last value for good; only a new one sets the clock.
        if value not in self.commands:
            self.offset = value / 1000 - time.time()
            self.report()

    def _on_wire(self):
        return Value(Tag.UI64, self.value)


def _tag_of(value):
    return value.tag if isinstance(value, Value) else type(value)


class Bootloader:
    """To this one, a line of an image is an address and the bytes to put there; a firmware begins with its version."""

    def __init__(self, board):
        self.mode = FIRMWARE
        self.version = 5
        self.flash = bytearray()
        self.requests = Journal()
        self.boots = True  #: False for a firmware that does not start: the board stays in its bootloader.
        self._board = board
        self._verified = False

    def heartbeat(self):
        body = bytes([1, self.mode, MODEL_ID]) + cstring(MODEL_NAME) + struct.pack(">B?I", 1, False, self.version)
        if self.mode == FIRMWARE:
            body += self._board.settings.target.to_bytes(4) + cstring(self._board.settings.release)
        self._say("Heartbeat", body)

    def receive(self, message):
        if (message.kind, message.service, message.channel_b) != (Kind.ONE_WAY, True, "BTL"):
            raise ValueError(f"not a message for a bootloader: {message}")
        self.requests.append(message)
        handlers = {"Erase": self._erase, "Program": self._program, "Verify": self._verify, "Reboot": self._reboot}
        handlers[message.method](Reader(message.body))

    def _erase(self, _):
        self.mode, self.flash, self._verified = BOOTLOADER, bytearray(), False
        self._say("Erased")

    def _program(self, reader):
        progress, length = struct.unpack(">fB", reader.take(5))
        if reader.left != length or not 0 <= progress < 100 or self.mode != BOOTLOADER:
            raise ValueError(f"a line of {reader.left} bytes, said to have {length}, at {progress} %")
        offset = reader.number(4) - _FLASH_START
        if offset > len(self.flash):
            raise ValueError(f"the line at {len(self.flash)} was skipped")
        if offset == len(self.flash):  # Else it is a repeat that has crossed the answer.
            self.flash += reader.rest()
            self._say("Programmed", bytes([1 + length]))

    def _verify(self, reader):
        self._verified = reader.rest() == _trailer(self.flash)
        if self._verified:
            self._say("Verified")

    def _reboot(self, _):
        if self._verified and self.boots:
            self.mode, self.version = FIRMWARE, int.from_bytes(self.flash[:4])

    def _say(self, method, body=b""):
        self._board.send(Message(Kind.ONE_WAY, method, body, service=True, channel_a="ZVX-BTL", channel_b="BTL"))


def _trailer(code):
    return struct.pack(">II", _FLASH_START, len(code)) + crc16(code)


def publish_firmware(server, version, code, *, damaged=False, lines_missing=0):
    """Puts an image on the download server, and returns what the flash holds once that is programmed.

    A damaged image has a wrong digest; one with lines missing lists them in its line count, under a right digest.
    """
    code = version.to_bytes(4) + code
    lines = [(_FLASH_START + at).to_bytes(4) + code[at:at + _LINE_SIZE] for at in range(0, len(code), _LINE_SIZE)]
    present = lines[:len(lines) - lines_missing]
    hashed = ((_FACTORY_TIME // 1000).to_bytes(4) + cstring("stable") + cstring(MODEL_NAME) + cstring("io")
              + struct.pack(">BI", MODEL_ID, version) + cstring("production") + len(lines).to_bytes(4)
              + b"".join(bytes([len(line)]) + line for line in present) + _trailer(code))
    image = bytearray(hashlib.md5(hashed).digest() + len(hashed).to_bytes(4) + hashed)
    image[-11] ^= damaged

    folder = f"/OrvaController/firmware2/{MODEL_NAME.replace(' ', '%20')}/v{MODEL_ID}/production/stable/"
    server.pages[f"{folder}{version}.ofw"] = Response(bytes(image))
    names = [path.removeprefix(folder) for path in server.pages if path.startswith(folder) and path != folder]
    server.pages[folder] = Response.of_json({"list": [{"name": name, "dir": False} for name in names]})
    return code


class IOBoard:
    """Four channels of each kind, numbered from 0. It reports a change at once, and everything once a second.

    `plug_port()` gives the `SerialPort` to sit on. The board keeps its state while it is unplugged.
    """

    def __init__(self, plug_port):
        self.channels = []
        self.digital_inputs = self._four(Type.DIGITAL_INPUT, INPUT, "DI", False)
        self.digital_outputs = self._four(Type.DIGITAL_OUTPUT, OUTPUT, "DO", False)
        self.analog_inputs = self._four(Type.ANALOG_INPUT, INPUT, "AI", 0.0)
        self.analog_outputs = self._four(Type.ANALOG_OUTPUT, OUTPUT, "AO", 0.0)
        self.logo = Channel(self, Type.RGB, 0, OUTPUT, "INT/Logo", bytes(16))
        self.knob = Channel(self, Type.RGB, 1, OUTPUT, "INT/Knob", bytes(16))
        self.supply = Channel(self, Type.DIGITAL_OUTPUT, 200, OUTPUT, "INT/A5V_OUT_ENABLE", False)
        self.clock = Clock(self)
        self.settings = Settings(_FACTORY_TIME, len(self.channels), NO_UPDATES, "stable")
        self.bootloader = Bootloader(self)
        self.answers = Journal()  #: (index of the channel, or None for the settings; code) for each record offered.

        self._id = uuid4()
        self._numbers = itertools.count()
        self._plug_port = plug_port
        self._port = self._link = None

    def plug(self):
        self._port = self._plug_port()
        self._link = self._port.link()
        self._link.start(self._receive)
        self._unplugged = threading.Event()
        self._reporter = background(self._report)
        return self

    def unplug(self):
        if self._port:
            self._unplugged.set()
            self._reporter.join()
            self._port.unplug()
            self._port = self._link = None

    def wait_synchronised(self):
        """Waits until the controller has offered every channel's record since `answers` was cleared."""
        wait_for(lambda: {index for index, _ in self.answers.copy()} >= set(range(len(self.channels))),
                 "the controller to ask for every peripheral")

    def send(self, message):
        if link := self._link:
            link.send(replace(message, source=self._id, id=message.id or Value(Tag.UI16, next(self._numbers) & 0xFFFF)))

    def _four(self, kind, side, prefix, value):
        return [Channel(self, kind, number, side, f"{prefix}{number}", value) for number in range(4)]

    def _report(self):
        while not self._unplugged.wait(_REPORT_SECONDS):
            self.bootloader.heartbeat()
            for channel in self.channels if self.bootloader.mode == FIRMWARE else ():
                channel.report()

    def _receive(self, message):
        if message.channel_a == "ZVX-BTL":
            return self.bootloader.receive(message)
        if self.bootloader.mode != FIRMWARE:
            return None
        handlers = {(Kind.ONE_WAY, None): self._on_value, (Kind.REQUEST, "Device"): self._on_settings,
                    (Kind.REQUEST, "Peripheral"): self._on_description}
        return handlers[message.kind, message.method](message, Reader(message.body))

    def _on_value(self, _, reader):
        channel, value = self.channels[reader.number(2)], read_value(reader)
        if value is not None:
            channel.command(value)

    def _on_settings(self, request, reader):
        theirs = Settings.unpack(reader)
        code = _compare(theirs, self.settings) if theirs.count == self.settings.count else COUNT_DIFFERS
        if code == TAKEN:
            self.settings = theirs
        self._answer(request, None, code, self.settings)

    def _on_description(self, request, reader):
        channel, theirs = self.channels[reader.number(2)], Description.unpack(reader)
        if (code := _compare(theirs, channel.description)) == TAKEN:
            channel.description = theirs
        self._answer(request, channel.index, code, channel.description)
        channel.report()

    def _answer(self, request, index, code, own):
        self.send(request.answer(bytes([code]) + (own.pack() if code >= NEWER else b"")))
        self.answers.append((index, code))


def _compare(theirs, ours):
    if theirs.save_time == ours.save_time:
        return NO_CHANGE
    return TAKEN if theirs.save_time > ours.save_time else NEWER
