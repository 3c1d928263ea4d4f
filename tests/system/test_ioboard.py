"""The controller with its IO board."""

import random

import pytest

from sim import ioboard
from sim.logic import App, Type
from sim.points import Points
from sim.wcom import ui8

HARDWARE = "0efaeefa-135f-487b-aea1-4067078e4d5f"
G2IO = "ff302c25-6989-428a-8e10-e1052796185b"
PT1000 = 3


@pytest.fixture
def board(rig):
    return rig.add_io_board()


@pytest.fixture
def plant(rig):
    """Digital output 2 is the inverse of input 1, and analog output 3 shows the temperature at input 0."""
    app = App()
    switch = app.add(Type.DigitalInput, {"Channel": 1})
    app.add(Type.DigitalOutput, {"Channel": 2}).wire(Input=app.add(Type.NOT).wire(Input=switch.bool()).bool())
    sensor = app.add(Type.AnalogInput, {"Channel": 0, "SensorType": PT1000})
    app.add(Type.AnalogOutput, {"Channel": 3}).wire(Input=sensor.dec())
    app.add(Type.RGB, {"Channel": 1, "Color_LED2": "#FF8000"})
    app.add(Type.InternalDigtalOutput).wire(Input=app.constant(True))
    app.output(sensor.dec(), "Temperature")
    return app.install(rig.controller)


def switch(controller, app_id, method):
    assert controller.session("Services").call(method, {"id": app_id}).code == 0


def follows_its_input(board):
    for closed in False, True, False:
        board.digital_inputs[1].value = closed
        board.digital_outputs[2].wait(not closed)


def test_settings_and_peripherals_synchronise_and_are_kept(rig, board):
    everything = [None, *range(len(board.channels))]
    controller = rig.controller.start()
    board.wait_synchronised()
    assert dict(board.answers) == dict.fromkeys(everything, ioboard.NEWER) | {None: ioboard.COUNT_DIFFERS}
    for channel in board.channels:
        controller.wait_output(f"PIO-SAVE: {channel.description.name}\r")

    controller.stop()
    board.answers.clear()
    controller.start()
    board.wait_synchronised()
    assert dict(board.answers) == dict.fromkeys(everything, ioboard.NO_CHANGE)


def test_inputs_pass_through_a_logic_app_to_the_outputs(board, plant):
    plant.start()
    follows_its_input(board)
    for ohms, degrees in (1077.9, 20), (960.9, -10):
        board.analog_inputs[0].value = ohms
        board.analog_outputs[3].wait(pytest.approx(degrees, abs=0.01))

    board.supply.wait(True)
    board.knob.wait(bytes.fromhex("01 03e8 ff 000000 ff8000 000000 000000"))
    plant.wait_until(lambda: board.analog_inputs[0].measure_type == 1, "the input to measure resistance")


def test_the_link_recovers_when_the_board_is_plugged_in_again(board, plant):
    plant.start()
    follows_its_input(board)
    board.unplug()
    board.digital_inputs[1].value = True
    board.plug()
    board.digital_outputs[2].wait(False)


def test_without_a_board_the_blocks_report_an_error_until_one_comes(rig):
    app = App()
    app.output(app.add(Type.DigitalInput).bool("Error"), "Broken")
    points = Points(app.install(rig.controller).start())
    points.wait("Plant/Broken", True)
    rig.add_io_board()
    points.wait("Plant/Broken", False)


def test_hardware_and_g2io_can_be_switched_under_a_running_app(board, plant):
    plant.start()
    follows_its_input(board)

    switch(plant, G2IO, "disable")
    switch(plant, HARDWARE, "disable")
    plant.wait_output("HardwareQmod_Stop();")
    switch(plant, HARDWARE, "enable")
    plant.wait_output("HardwareQmod_Start();", count=2)
    follows_its_input(board)

    switch(plant, G2IO, "enable")
    reply = plant.session("Hardware", ui8(1)).request("Discover", b"\1", resend=1)
    assert reply.startswith(b"\1" + bytes(16))


def test_the_boards_clock_is_set_from_the_time_server_soon_after_the_first_start(rig, board):
    rig.time_server.offset = 86_400
    rig.controller.start()

    # The first comparison comes before the board has made its clock known; the next follows within seconds.
    board.clock.commands.wait(timeout=30)
    assert board.clock.offset == pytest.approx(86_400, abs=30)
    assert len(rig.time_server.requests) >= 2


def test_the_newest_firmware_goes_into_the_bootloader(rig, board):
    ioboard.publish_firmware(rig.downloads, 6, b"old")
    code = ioboard.publish_firmware(rig.downloads, 12, random.Random(1).randbytes(20_000))
    board.settings = board.settings._replace(target=ioboard.NEWEST)
    controller = rig.controller.start()

    controller.wait_until(lambda: board.bootloader.version == 12, "the board to run the new firmware")
    assert board.bootloader.flash == code
    assert (controller.folder / "HW/IO 8_v3_stable_stable_12.ofw").exists()


def test_a_firmware_that_does_not_start_is_programmed_four_times_and_no_more(rig, board):
    ioboard.publish_firmware(rig.downloads, 7, bytes(1000))
    board.settings = board.settings._replace(target=7)
    board.bootloader.boots = False
    controller = rig.controller.start()

    controller.wait_output("State_SPRCHALT", timeout=150)
    methods = [request.method for request in board.bootloader.requests.copy()]
    erases = [method for earlier, method in zip([None, *methods], methods) if method == "Erase" != earlier]
    assert len(erases) == 4
    assert controller.output.count("Firmware verified") == 4
    assert board.bootloader.mode == ioboard.BOOTLOADER


@pytest.mark.parametrize("damage, complaint", [({"damaged": True}, "Hash error!"),
                                               ({"lines_missing": 1}, "Trailer mismatch!")])
def test_a_damaged_firmware_is_never_programmed(rig, board, damage, complaint):
    ioboard.publish_firmware(rig.downloads, 7, bytes(1000), **damage)
    board.settings = board.settings._replace(target=7)
    controller = rig.controller.start()

    controller.wait_output(complaint)
    controller.wait_output("State_ERRORWAIT")
    assert not board.bootloader.requests
    assert len(rig.downloads.requests.matching(lambda request: request.path.endswith(".ofw"))) == 1
    assert not list((controller.folder / "HW").iterdir())
