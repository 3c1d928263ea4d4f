"""Builds logic apps, and puts them on a controller."""

import json
from enum import IntEnum
from typing import NamedTuple
from uuid import UUID, uuid4

Type = IntEnum("Type", {
    "InlinePage": 0, "BooleanInput": 2, "BooleanOutput": 3, "DecimalInput": 4, "DecimalOutput": 5, "StringInput": 6,
    "StringOutput": 7,
    "DigitalInput": 101, "AnalogInput": 102, "DigitalOutput": 103, "AnalogOutput": 104, "RGB": 105,
    "InternalDigtalOutput": 106,
    "AND": 201, "OR": 202, "XOR": 203, "NOT": 204,
    "ToggleSwitch": 301, "DecimalSelector": 302, "StringSelector": 303, "Inverter": 304, "BinaryAlarm": 305,
    "BinarySequencer": 306, "Dimmer": 307, "OnOff": 308, "16Bitstate": 309, "Sequencer": 310, "Hand0Auto": 311,
    "SecondsToString": 501, "Alarm": 502, "Converter": 503, "TimeToString": 504, "Memory": 505, "StringConcat": 506,
    "Timer": 601, "Pulser": 602, "SystemTime": 603, "SystemMonotonic": 604, "PWM": 606, "IncreaseDecrease": 607,
    "TesraBokning": 608, "Solar": 609, "MultiStage": 610, "TimeCounter": 611, "TimeSinceBoot": 612,
    "TimeSinceStart": 613, "MinOnMinOff": 614, "PreheatPlanner": 615,
    "Math": 701, "If": 702, "Span": 703, "Min": 704, "MAX": 705, "PulseCounter": 706, "Dewpoint": 707, "Constant": 708,
    "Damper": 709, "AnalogScaler": 710, "Average": 711, "InstantaneousCounter": 712, "SineWave": 713,
    "AnalogFilter": 714,
    "ScheduleV2": 801,
    "Thermostat": 1001, "PIDRegulator": 1002, "PIDRegulatorv2": 1003,
    "SerialCarrier": 1101, "TCPCarrier": 1102, "MSTPDataLink": 1111, "wComDataLink": 1112, "ASCIIDataLink": 1113,
    "UDPDataLink": 1114, "ModbusRTU": 1115, "wComNetwork": 1121,
    "Window": 1201, "AnalogAlarm": 1303, "MoldRisk": 1304,
    "Spotprice": 1401, "SpotpriceDisplacement": 1402, "SpotpriceSelector": 1403,
    "NeuralNetwork": 1501})

PUBLISHED = 4  #: The lowest scope at which tools list and write a point.
_POINT_TYPES = {"BOOL": (Type.BooleanInput, Type.BooleanOutput), "DEC": (Type.DecimalInput, Type.DecimalOutput),
                "STRING": (Type.StringInput, Type.StringOutput)}


class Output(NamedTuple):
    """One end of a wire."""

    block: "Block"
    type: str
    name: str


class Block:
    def __init__(self, block_id, block_type, constants, members):
        self.uuid = uuid4()  #: Also the ID of the point that it publishes.
        self.json = {"id": block_id, "type": int(block_type), "uuid": str(self.uuid), "constant": dict(constants),
                     "input": [], **members}

    def output(self, port_type, name):
        return Output(self, port_type, name)

    def bool(self, name="Output"):
        return self.output("BOOL", name)

    def dec(self, name="Output"):
        return self.output("DEC", name)

    def string(self, name="Output"):
        return self.output("STRING", name)

    def wire(self, **inputs):
        """Connects each named input to an `Output`."""
        self.json["input"] += [{"type": source.type, "name": name, "output": source.name,
                                "block": source.block.json["id"]} for name, source in inputs.items()]
        return self


class Page:
    """Blocks in the order of their work: the content of an app, or of an inline page."""

    def __init__(self, name):
        self.name = name
        self.blocks = []

    def add(self, block_type, constants=(), **members):
        """`members` are further keys of the block's JSON, such as `persistent`."""
        self.blocks.append(Block(len(self.blocks) + 1, block_type, constants, members))
        return self.blocks[-1]

    def constant(self, value):
        """The `Output` of a new block that holds a bool, a number or a text."""
        if isinstance(value, bool):
            return self.add(Type.Constant, {"Value": str(value)}).bool("Boolean")
        block = self.add(Type.Constant, {"Value": str(value)})
        return block.string("String") if isinstance(value, str) else block.dec("Decimal")

    def input(self, port_type, name, scope=PUBLISHED, **constants):
        """The `Output` of a new input point."""
        block = self.add(_POINT_TYPES[port_type][0], {"Name": name, "Scope": scope, **constants})
        return block.output(port_type, "Value")

    def output(self, source, name, scope=PUBLISHED, **constants):
        """Publishes `source` as a point, and returns the new block."""
        return self.add(_POINT_TYPES[source.type][1], {"Name": name, "Scope": scope, **constants}).wire(Value=source)

    def inline(self, page, **constants):
        """A block that runs `page` as it is now. Its ports are the page's points, by name."""
        return self.add(Type.InlinePage, {"Name": page.name, **constants}, pageData={"version": 4, **page.body})

    @property
    def body(self):
        return {"name": self.name, "block": [block.json for block in self.blocks]}


class App(Page):
    """`members` are further keys of the document's "file", such as `pulseInterval` and `display`."""

    def __init__(self, name="Plant", **members):
        super().__init__(name)
        self.uuid = uuid4()
        self.members = {"description": "", **members}

    @classmethod
    def load(cls, path):
        """The app of a ".wlogic" file. More blocks can be added, if the file numbers its own from 1 without a gap."""
        members = json.loads(path.read_bytes())["file"]
        app = cls(members.pop("name"))
        app.uuid = UUID(members.pop("uuid"))
        for block in members.pop("block"):
            app.add(block["type"], **block).uuid = UUID(block["uuid"])
        app.members |= members
        return app

    @property
    def path(self):
        return f"Logics/apps/{self.uuid}.wlogic"

    @property
    def document(self):
        return {"version": 4, "hash": {"t": 0, "h": "", "s": False},
                "file": {"uuid": str(self.uuid), "version": 1, **self.members, **self.body}}

    def install(self, controller):
        """Writes its file, which the engine loads when it next starts. Returns the controller."""
        controller.write_file(self.path, self.document)
        return controller

    def upload(self, controller):
        """Creates or replaces it on a running controller, as a tool does."""
        reply = self.call(controller, "SetFileData", file=self.document)
        if reply.code == 0:
            reply = self.call(controller, "Commit")
        assert reply in ((0, "OK"), (1, "App created on disk")), reply

    def call(self, controller, method, **request):
        """Calls a method of the engine for this app."""
        return editor(controller).call(method, {"version": 1, "uuid": str(self.uuid), **request})


def editor(controller):
    """The tool's session with the engine."""
    return controller.session("WLOG", "HNDL")
