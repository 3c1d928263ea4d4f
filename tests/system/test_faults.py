"""Power cuts and a full disk.

ORVA_KILLS is the number of cuts in each of the two tests that cut at random.
"""

import contextlib
import itertools
import os
import random
import shutil
import signal
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

from sim.logic import App, Type, editor
from sim.points import Points, value_text
from sim.support import PATIENCE
from sim.wcom import Tag, Value

KILLS = int(os.environ.get("ORVA_KILLS", 5))
LOGICS_APP = "b999e320-d113-4907-9ba5-3da944334b15"


class Plant(App):
    """An app whose point "Out" is its point "In" times the setting `gain`, and whose "Edition" tells its version."""

    def __init__(self):
        super().__init__("Plant")
        self._scale = self.add(Type.Math, {"Type": 2}, persistent={"Input2": 1}).wire(Input1=self.input("DEC", "In"))
        self.output(self._scale.dec(), "Out")
        self.output(self.add(Type.Memory).wire(Value=self._scale.dec()).dec("Value"), "Held")
        self._edition = self.constant(0)
        self.output(self._edition, "Edition")

    def edition(self, number):
        """Becomes that version."""
        self._edition.block.json["constant"]["Value"] = str(number)
        return self

    def gain(self, number):
        return {"block": [{"uuid": str(self._scale.uuid), "data": {"Input2": number}}]}


def files(controller, *patterns):
    return {path.relative_to(controller.folder): path.read_bytes()
            for pattern in patterns for path in controller.folder.glob(pattern)}


def identity(controller):
    """Those of its four files that exist."""
    return files(controller, "config.json", "*.pwd", f"certs/{controller.id}.*")


def assert_sound(rig, controller):
    """It is online in its stored network, signs with its stored key, and has met no damaged file."""
    assert value_text(controller.wait_online()) == controller.read_json("config.json")["network"]
    assert rig.tool.challenge(controller.id, controller.public_key)
    assert not files(controller, "**/*.bad")


class Operator:
    """Edits the app and writes its input without a pause, each time with a higher number."""

    def __init__(self, rig, app):
        self.editions, self.gains, self.inputs = [0], [1], [0]  #: What the controller may have after a cut.
        self._rig, self._app = rig, app
        self._numbers = itertools.count(2)

    def start_controller(self):
        """With a new tool, because the last one was switched off to end its wait for an answer."""
        self._rig.tool = self._rig.cloud.add_tool()
        self._rig.controller.trust(self._rig.tool.key.public)
        self._points = Points(self._rig.controller.start())
        self._input = self._points.id("Plant/In")
        self._editor = editor(self._rig.controller)

    def check(self):
        """The controller has, and runs, what it last acknowledged, or what it was being sent at the cut."""
        controller, app = self._rig.controller, self._app
        stored, settings = controller.read_json(app.path), app.call(controller, "RPD").data
        self.editions = [number for number in self.editions if app.edition(number).document == stored]
        assert self.editions, stored
        self.gains = [number for number in self.gains if app.gain(number) == settings]
        assert self.gains, settings
        value = self._points.list()["Plant/In"]["value"]
        self.inputs = [number for number in self.inputs if value_text(number) == value]
        assert self.inputs, value

        self._points.wait("Plant/Edition", self.editions[0])
        self._points.wait("Plant/Out", self.inputs[0] * self.gains[0])

    def work_until_cut(self):
        with ThreadPoolExecutor() as pool:
            work = pool.submit(self._work)
            try:
                time.sleep(random.uniform(0, 2))  # Any moment will do. A point is saved once a second at most.
                self._rig.controller.kill()
            finally:
                self._rig.tool.device.close()
            work.result()

    def _work(self):
        steps = random.choice([[self._write], [self._upload, self._set_gain, self._write]])
        with contextlib.suppress(TimeoutError):
            for number in self._numbers:
                random.choice(steps)(number)

    def _edit(self, method, **request):
        assert self._editor.call(method, {"version": 1, "uuid": str(self._app.uuid), **request}).code == 0

    def _upload(self, number):
        self._edit("SetFileData", file=self._app.edition(number).document)
        self.editions.append(number)
        self._edit("Commit")
        self.editions = [number]

    def _set_gain(self, number):
        self.gains.append(number)
        self._edit("WPD", data=self._app.gain(number))
        self.gains = [number]

    def _write(self, number):
        self.inputs.append(number)  # The answer comes before the save, so the earlier values stay possible.
        request = {"id": self._input, "value": value_text(number), "time": 0}
        assert self._points.session.call("write", request, signed=True).code == 0


def test_cuts_during_edits_and_writes_lose_nothing_acknowledged(rig):
    app, controller = Plant(), rig.controller
    app.install(controller).write_file(f"{app.path}.settings", app.gain(1))
    operator = Operator(rig, app)
    operator.start_controller()
    before = identity(controller)

    for _ in range(KILLS):
        operator.work_until_cut()
        operator.start_controller()
        assert identity(controller) == before
        assert_sound(rig, controller)
        operator.check()


def test_cuts_during_the_first_start_leave_a_controller_that_finishes_it(rig):
    app, controller = Plant(), rig.controller
    # The cut follows at once when one of these appears, so it falls among the saves however fast the machine is.
    milestones = ["certs/*.private", "*.pwd", "certs/.~draft*", "config.json", "apps/*", "G2IO/*", ".~draft*", "tmp"]

    for milestone in itertools.islice(itertools.cycle(milestones), KILLS):
        shutil.rmtree(controller.folder)
        rig.cloud.auth.deposits.clear()
        rig.cloud.public_keys.pop(controller.id, None)
        app.install(controller).start()
        deadline = time.monotonic() + PATIENCE
        while not any(controller.folder.glob(milestone)) and not rig.cloud.is_online(controller.id):
            assert time.monotonic() < deadline
        controller.signal(signal.SIGKILL)
        controller.wait_exit()
        before = identity(controller)

        Points(controller.start()).id("Plant/Out")
        assert before.items() <= identity(controller).items()
        assert_sound(rig, controller)
        controller.stop()


def flipped(content):
    """With one bit of its middle byte changed."""
    middle = len(content) // 2
    return content[:middle] + bytes([content[middle] ^ 1]) + content[middle + 1:]


@pytest.mark.parametrize("damage", [None, flipped], ids=["cut before it was saved", "damaged"])
def test_a_missing_or_damaged_public_key_is_made_good_in_the_same_start(rig, controller, damage):
    controller.wait_online()
    controller.kill()
    whole = identity(controller)
    public = controller.folder / f"certs/{controller.id}.public"
    if damage:
        public.write_bytes(damage(public.read_bytes()))
    else:
        public.unlink()
    rig.cloud.auth.deposits.clear()

    controller.start().wait_online()
    assert identity(controller) == whole
    assert_sound(rig, controller)
    controller.wait_until(lambda: controller.id in rig.cloud.auth.deposits, "the deposit of the pair")


@pytest.mark.parametrize("file, damage", [
    ("certs/{}.private", lambda content: content[:len(content) // 2]),
    ("certs/{}.private", flipped),
    ("certs/{}.private", lambda content: b"[]"),
    ("{}.pwd", lambda content: b""),
    ("{}.pwd", flipped),
], ids=["private key cut", "private key altered", "array for a private key", "pass phrase emptied",
        "pass phrase altered"])
def test_a_key_that_cannot_be_used_is_kept_aside_and_a_new_pair_signs(rig, controller, file, damage):
    controller.wait_online()
    controller.kill()
    name = file.format(controller.id)
    whole = identity(controller)
    damaged = damage(whole[Path(name)])
    controller.write_file(name, damaged)
    rig.cloud.auth.deposits.clear()

    controller.start().wait_online()
    assert rig.tool.challenge(controller.id, controller.public_key)
    assert (controller.folder / f"{name}.bad").read_bytes() == damaged
    private = Path(f"certs/{controller.id}.private")
    assert identity(controller)[private] != whole[private]
    assert "cannot be used" in controller.read_text("orva.log")
    controller.wait_until(lambda: controller.id in rig.cloud.auth.deposits, "the deposit of the new pair")


def test_a_full_disk_is_reported_and_loses_nothing(rig):
    app, controller = Plant(), rig.controller
    alarm = str(app.add(Type.Alarm, {"Title": "Frost"}).uuid)
    alarm_file = f"alarms/internal/{alarm}.json"
    controller.use_small_disk()
    controller.trust(rig.tool.key.public)
    points = Points(app.edition(1).install(controller).start())
    assert points.id("Plant/In") and app.call(controller, "WPD", data=app.gain(2)).code == 0
    assert points.write("Plant/In", 3) == 0
    assert points.call("SetPoint", "Plant/Out", log_enabled=True, log_interval=100).code == 0
    points.saved("Plant/In", lambda file: file["value"] == value_text(3))
    points.saved("Plant/Out", lambda file: file["log_enabled"])

    def records():
        return identity(controller) | files(controller, "apps/*/config.json", "G2IO/*.json", "Logics/settings.json",
                                            "Logics/apps/*.wlogic", "Logics/apps/*.settings", "virtual/**/*.json",
                                            "alarms/**/*.json")

    def refused(call, *arguments, **request):
        controller.fill_disk()  # Again, since a request may free some room.
        return call(*arguments, **request).code

    controller.wait_until(lambda: controller.read_text(alarm_file), "the alarm's file")
    slot = points.logged_slot("Plant/Out", 6)
    assert app.call(controller, "SetFileData", file=app.edition(2).document).code == 0
    controller.fill_disk()
    before, other = records(), App("Other")

    assert refused(app.call, controller, "Commit") == -4
    assert refused(app.call, controller, "WPD", data=app.gain(5)) == -7
    assert refused(other.call, controller, "SetFileData", file=other.document) == -5
    assert refused(controller.session("Services").call, "disable", {"id": LOGICS_APP}) < 0

    # A write takes effect although it cannot be kept.
    assert points.write("Plant/In", 4) == 0
    points.wait("Plant/Out", 8)
    controller.wait_output("G2IO_Save(Plant/In): -2")
    assert records() == before

    controller.restart()
    points.wait("Plant/Edition", 1)
    points.wait("Plant/Out", 6)
    assert points.logged_value("Plant/Out", slot) == (slot, Value(Tag.DOUBLE, 6))
    assert_sound(rig, controller)
    assert records() == before

    # With room again, what was waiting is saved, and what was refused succeeds.
    assert points.write("Plant/In", 5) == 0
    controller.wait_output("G2IO_Save(Plant/In): -2")
    controller.wait_output("is registered.")
    assert controller.session("Alarms").call("Block", {"version": 1, "uuid": alarm}).code == 0
    controller.wait_output("wAlarm_Save(")
    controller.free_disk()
    controller.wait_until(lambda: controller.read_json(alarm_file)["blocked"], "the alarm to be saved")
    points.saved("Plant/In", lambda file: file["value"] == value_text(5))
    points.logged_slot("Plant/Out", 10)
    assert app.call(controller, "Commit") == (0, "OK")
    points.wait("Plant/Edition", 2)
