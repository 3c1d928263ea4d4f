"""A controller's points, as a tool sees them."""

import struct
import time
from uuid import UUID

from .support import Reader
from .wcom import Tag, Value, pack_value, read_value, ui8

_RESEND_SECONDS = 1.0  # A service that is just being enabled misses a request.
_SERIES_HEADER = struct.Struct(">B16sQQQB8sH")


def value_text(value):
    """The text form of a bool, a number, a text or a UUID, such as "DOUBLE(2.5000)"."""
    match value:
        case bool():
            return f"BOOL({value})"
        case str():
            return f"STRING({value})"
        case UUID():
            return f"UUID({value})"
    return f"DOUBLE({value:.4f})"


class Points:
    """A point is named by its path, such as "Plant/Wanted". It stays usable when the controller restarts."""

    def __init__(self, controller):
        self.controller = controller
        self.session = controller.session("G2IO", ui8(1))

    def list(self):
        """The published points, by path."""
        self.controller.wait_online()
        return {point["path"]: point for point in self.session.call("GetList", resend=_RESEND_SECONDS).data["list"]}

    def numbers(self):
        """The values of the published decimal points, by path."""
        return {path: float(point["value"].removeprefix("DOUBLE(").removesuffix(")"))
                for path, point in self.list().items() if point["value"].startswith("DOUBLE(")}

    def id(self, path):
        """The text of its ID, as soon as it is listed."""
        return self.controller.wait_until(lambda: self.list().get(path), f"the point {path}")["id"]

    def wait(self, path, value):
        text = value_text(value)
        self.controller.wait_until(lambda: self.list().get(path, {}).get("value") == text, f"{path} to be {text}")

    def saved(self, path, test):
        """The content of its file, as soon as that passes `test`. A change takes up to a second to get there."""
        file = f"G2IO/{self.id(path)}.json"
        self.controller.wait_until(lambda: test(self.controller.read_json(file)), f"{path} to be saved")
        return self.controller.read_json(file)

    def call(self, method, path, **request):
        return self.session.call(method, {"id": self.id(path), **request})

    def write(self, path, value, duration_ms=0, *, signed=True, **options):
        """Returns the code. The controller must know the tool's key: see `Controller.trust`."""
        request = {"id": self.id(path), "value": value_text(value), "time": duration_ms}
        return self.session.call("write", request, signed=signed, **options).code

    def bind(self, path, *target_ids, mode=0):
        """Makes these the only points that an output drives."""
        targets = [{"id": target, "mode": mode} for target in target_ids]
        assert self.session.call("SetBindings", {"list": [{"initiator": self.id(path), "list": targets}]}).code == 0

    def logged_value(self, path, time_ms):
        """The start of the slot that holds at that time, and its value."""
        reader = self._ask("GetValue", path, time_ms.to_bytes(8))
        return reader.number(8), read_value(reader)

    def logged_slot(self, path, number):
        """The start of the slot of its log that is seen to hold `number`, once a later slot holds it as well. A slot
        may be written more than once while it lasts: only one that the log has left behind keeps what it holds."""
        wanted = Value(Tag.DOUBLE, number)

        def holding():
            slot, value = self.logged_value(path, int(time.time() * 1000))
            return value == wanted and slot

        slot = self.controller.wait_until(holding, f"{number} in the log of {path}")
        self.controller.wait_until(lambda: (holding() or 0) > slot, f"the log of {path} to move on")
        return slot

    def series(self, path, start_ms, end_ms, interval_ms):
        """The log of a decimal point: its values by the start of their slots."""
        reader = self._ask("GetCDB", path, struct.pack(">BQQQ", 1, start_ms, end_ms, interval_ms))
        if reader.number(2) != reader.left:
            raise ValueError("the series has another size than announced")
        version, _, time, _, interval, tag, _, _ = _SERIES_HEADER.unpack(reader.take(_SERIES_HEADER.size))
        if (version, interval, tag) != (2, interval_ms, Tag.DOUBLE):
            raise ValueError(f"a series of version {version}, interval {interval} and type {tag}")
        found = {}
        while reader.left:
            *values, present = struct.unpack(">8dBx", reader.take(66))
            found |= {time + slot * interval: value for slot, value in enumerate(values) if present >> slot & 1}
            time += 8 * interval
        return found

    def _ask(self, method, path, rest):
        point = UUID(self.id(path).removeprefix("UUID(").removesuffix(")"))
        reader = Reader(self.session.request(method, b"\1" + pack_value(point) + rest))
        reader.expect(b"\1\0")
        return reader
