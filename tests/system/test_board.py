"""The program for the board, under qemu, and the one for this machine: each takes over what the other has written."""

import time

import pytest

from sim import ioboard
from sim.logic import App, Type
from sim.points import Points
from sim.room import pt1000_ohms

pytestmark = pytest.mark.board

SET_POINT, PRESSES = "Heating/Set-point", "Heating/Presses"
LOG_INTERVAL_MS = 500
SCHEDULE_PORT, SCHEDULE = 12, "5c4ed000-0000-4000-8000-000000000001"
ITEM = {"uuid": "5c4ed000-0000-4000-8000-000000000002", "title": "Öppet", "description": "",
        "startDate": "2020-01-01", "endDate": "2050-01-01", "holidays": "ignore", "priority": 0, "outputs": ["Fan"],
        "value": {"enabled": False, "value": 0}, "excludes": {"range": [], "event": []},
        "repeat": {"type": "once", "time": {"start": "08:00:00", "end": "17:00:00"}}}


def plant(root):
    """The example, with a counter of the presses on digital input 0 and a schedule for digital output 0."""
    app = App.load(root / "examples/heating.wlogic")
    button = app.add(Type.DigitalInput)
    app.output(app.add(Type.PulseCounter, {"Factor": 2.5}).wire(Input=button.bool()).dec(), "Presses")
    schedule = app.add(Type.ScheduleV2, {"UUID": SCHEDULE, "Output1": "Fan"})
    app.add(Type.DigitalOutput).wire(Input=schedule.bool("Output1"))
    return app


def add_schedule_item(rig):
    network = rig.controller.wait_online()
    device = rig.relay.wait_listener(network, SCHEDULE_PORT)
    request = {"version": 1, "uuid": SCHEDULE, "data": ITEM}
    assert rig.relay.join(network).request(device, SCHEDULE_PORT, "SetItem", request).json == {"success": 1}


def active_alarms(controller):
    return controller.session("Alarms").call("GetList", {"active": 1}).data["list"]


def logged_slot(points):
    slot, value = points.logged_value(SET_POINT, int(time.time() * 1000))
    return value and slot


@pytest.mark.parametrize("first, second", [("board", "host"), ("host", "board")])
def test_a_site_is_set_up_on_one_target_and_goes_on_on_the_other(rig, request, target, first, second):
    root = request.config.rootpath
    programs = {"host": target, "board": (root / "build/board/OrvaController", ["qemu-mips"])}
    controller, board = rig.controller, rig.add_io_board()
    sensor, valve, fan = board.analog_inputs[0], board.analog_outputs[0], board.digital_outputs[0]

    # The first start, in an empty folder. The controller fetches the tool's key from the auth service.
    rig.use_program(*programs[first])
    points = Points(controller.start())
    network = controller.wait_online()
    controller.wait_until(lambda: rig.cloud.auth.deposits.get(controller.id), "its keys at the auth service")
    public_key = controller.public_key
    assert rig.tool.challenge(controller.id, public_key)
    board.wait_synchronised()

    # A freezing room opens the valve, and raises the alarm.
    sensor.value = pt1000_ohms(0)
    plant(root).upload(controller)
    assert points.write(SET_POINT, 18.25, resend=1) == 0  # Unanswered until the key has come.
    valve.wait(10)
    controller.wait_until(lambda: active_alarms(controller), "the frost alarm")

    # Something for every kind of file.
    board.digital_inputs[0].value = True
    points.wait(PRESSES, 2.5)
    board.digital_inputs[0].value = False
    add_schedule_item(rig)
    fan.wait(True)
    points.saved(SET_POINT, lambda file: "18.25" in file["value"])
    began = int(time.time() * 1000)
    assert points.call("SetPoint", SET_POINT, log_enabled=True, log_interval=LOG_INTERVAL_MS).code == 0
    points.saved(SET_POINT, lambda file: file["log_enabled"])
    slot = controller.wait_until(lambda: logged_slot(points), "a logged value")
    series = points.series(SET_POINT, began, slot + LOG_INTERVAL_MS, LOG_INTERVAL_MS)
    assert set(series.values()) == {18.25}
    controller.stop()

    # Nothing but the files may restore anything now: not the auth service, the board or the cold.
    sensor.value = pt1000_ohms(10)
    rig.cloud.auth.deposits.clear()
    board.answers.clear()
    fan.value, valve.value = False, 0.0
    rig.use_program(*programs[second])
    controller.start()

    assert controller.wait_online() == network
    assert rig.tool.challenge(controller.id, public_key)
    board.wait_synchronised()
    assert {code for _, code in board.answers.copy()} == {ioboard.NO_CHANGE}
    points.wait(SET_POINT, 18.25)
    points.wait(PRESSES, 2.5)
    assert points.series(SET_POINT, began, slot + LOG_INTERVAL_MS, LOG_INTERVAL_MS) == series
    assert [alarm["title"] for alarm in active_alarms(controller)] == ["Frost"]
    fan.wait(True)
    valve.wait(10)
    sensor.value = pt1000_ohms(35)
    valve.wait(0)
    assert not list(controller.folder.rglob("*.bad"))


def test_the_supervisor_takes_the_signals_that_the_boards_own_tools_send(rig, request):
    rig.use_program(request.config.rootpath / "build/board/OrvaController", ["qemu-mips"])
    daemon = rig.controller.start("daemon")
    daemon.wait_online()
    worker = daemon.worker

    # RTMIN+2 on the board: the worker is replaced.
    daemon.signal(daemon.rt_signal(2), daemon.supervisor)
    daemon.wait_until(lambda: daemon.read_text("daemon.log").count("Started. ppid") == 2, "a second worker")
    assert f"running = false: killing pid {worker}" in daemon.read_text("daemon.log")

    # RTMIN+1 on the board: everything ends in order.
    daemon.stop()
    assert daemon.read_text("daemon.log").count("Started. ppid") == 2
