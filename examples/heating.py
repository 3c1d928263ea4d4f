"""Runs the logic app heating.wlogic on a simulated room, and watches it through the cloud as a tool would.

    python3 -m examples.heating <new folder> <program> [emulator...]

scripts/run builds the program and starts this.
"""

import contextlib
import os
import select
import signal
import sys
import termios
import time
import tty
from pathlib import Path

from sim.logic import App
from sim.points import Points
from sim.rig import Rig
from sim.room import OUTDOORS, Room

APP = Path(__file__).with_suffix(".wlogic")
SET_POINT, TEMPERATURE, VALVE = "Heating/Set-point", "Heating/Temperature", "Heating/Valve"

FIRST_SET_POINT = 21.0
LOG_INTERVAL_MS = 1000
ROW_SECONDS = 1.0
KEY_SECONDS = 0.05
CLEAR_SCREEN = "\x1b[H\x1b[2J"

HEADING = """\
 + -  set-point       w  open or close the window      a  acknowledge the alarm
 s    statistics      l  the controller's log          c  clear        q  quit

 set-point      room    valve"""


class Tool:
    """All that it knows has come through the cloud."""

    def __init__(self, controller):
        self.points = Points(controller)
        self.alarms = controller.session("Alarms")
        App.load(APP).upload(controller)
        self.points.write(SET_POINT, FIRST_SET_POINT)
        for path in TEMPERATURE, VALVE:
            self.points.call("SetPoint", path, log_enabled=True, log_interval=LOG_INTERVAL_MS)

    def move_set_point(self, kelvin):
        self.points.write(SET_POINT, self.points.numbers()[SET_POINT] + kelvin)

    def active_alarms(self):
        return self.alarms.call("GetList", {"active": 1}).data["list"]

    def acknowledge(self):
        for alarm in self.active_alarms():
            self.alarms.call("Sign", {"uuid": alarm["uuid"]})

    def row(self):
        now = self.points.numbers()
        bar = "#" * round(now[VALVE] / 5)
        alarms = "".join(f" {alarm['title']} ({alarm_status(alarm)})" for alarm in self.active_alarms())
        return f" {now[SET_POINT]:6.1f} °C  {now[TEMPERATURE]:5.1f} °C  {now[VALVE]:5.1f} %  |{bar:<20}|{alarms}"


def alarm_status(alarm):
    if alarm["signed"]:
        return "acknowledged"
    return "ALARM" if alarm["state"] else "over, press a"


class Screen:
    """Shows the tool's readings, or the controller's own console while its log or its statistics are wanted."""

    def __init__(self, controller, tool, room):
        self.controller, self.tool, self.room = controller, tool, room
        self.console_keys = set()  # Those of "l" and "s" that are on.
        self.shown = 0  # Characters of the controller's output.
        self.next_row = 0.0
        print(HEADING)

    def on_key(self, key):
        match key:
            case "+" | "-":
                self.tool.move_set_point(1 if key == "+" else -1)
            case "a":
                self.tool.acknowledge()
            case "w":
                self.room.window_open = not self.room.window_open
                print(" The window is", "open." if self.room.window_open else "closed.")
            case "l":
                self.toggle(key)
            case "s":
                self.controller.press(key)
                self.toggle(key)
            case "c":
                self.controller.press(key)
                self.start_over()

    def toggle(self, key):
        self.console_keys ^= {key}
        self.start_over()

    def start_over(self):
        if not self.console_keys:
            print(CLEAR_SCREEN + HEADING)

    def update(self):
        if self.console_keys:
            output = self.controller.output
            print(output[self.shown:], end="", flush=True)
            self.shown = len(output)
        elif time.monotonic() >= self.next_row:
            print(self.tool.row(), flush=True)
            self.next_row = time.monotonic() + ROW_SECONDS


@contextlib.contextmanager
def single_keys():
    """Makes the terminal, if there is one, give each key at once and without echo."""
    with contextlib.ExitStack() as undo:
        if os.isatty(0):
            undo.callback(termios.tcsetattr, 0, termios.TCSANOW, termios.tcgetattr(0))
            tty.setcbreak(0, termios.TCSANOW)
        yield


def next_key():
    """Waits a moment for a key; empty without one."""
    if select.select([0], [], [], KEY_SECONDS)[0]:
        if key := os.read(0, 1):
            return key.decode("latin-1")
        time.sleep(KEY_SECONDS)  # The input has ended.
    return ""


def watch(controller, board, room):
    """Returns at "q", and when the controller has ended."""
    print(f"Controller {controller.id} is starting, with a stand-in\ncloud, relay and IO board. "
          f"It is {OUTDOORS:g} °C outside. Its files: {os.path.relpath(controller.folder)}/\n", flush=True)
    board.wait_synchronised()
    screen = Screen(controller, Tool(controller), room)
    while controller.running and (key := next_key()) != "q":
        screen.on_key(key)
        screen.update()


def main(folder, program, *emulator):
    # Ctrl-C ends it in order wherever it was started, also from a shell that had it ignore Ctrl-C in the background.
    for ending in signal.SIGINT, signal.SIGTERM:
        signal.signal(ending, signal.default_int_handler)
    os.makedirs(folder)
    with single_keys(), contextlib.closing(Rig(folder, program, emulator)) as rig:
        board = rig.add_io_board()
        rig.controller.trust(rig.tool.key.public)  # A point takes only signed writes.
        rig.controller.start()
        try:
            with contextlib.closing(Room(board.analog_inputs[0], board.analog_outputs[0])) as room:
                with contextlib.suppress(KeyboardInterrupt):
                    watch(rig.controller, board, room)
            rig.controller.finish()  # Presses "q", and checks how it ends.
        finally:
            log = rig.controller.save_transcript()
            print(f"\nThe controller's log: {os.path.relpath(log)}")


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    main(*sys.argv[1:])
