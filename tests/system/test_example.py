"""What scripts/run starts, used from a terminal as a person would."""

import contextlib
import os
import re
import signal
import subprocess
import sys
import termios
from pathlib import Path

import pytest

from examples.heating import CLEAR_SCREEN, HEADING
from sim.room import OUTDOORS, RADIATOR_KELVIN
from sim.support import PATIENCE, background, wait_for

ROW = re.compile(r"([\d.]+) °C +(-?[\d.]+) °C +([\d.]+) %")


class Example:
    def __init__(self, root, folder, program, prefix):
        self._keys, self.terminal = os.openpty()
        self.settings = termios.tcgetattr(self.terminal)
        self.process = subprocess.Popen([sys.executable, "-m", "examples.heating", folder, program, *prefix], cwd=root,
                                        stdin=self.terminal, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                        encoding="utf-8", start_new_session=True)
        self._lines = []
        self._since = 0
        self._reader = background(self._lines.extend, self.process.stdout)

    def close(self):
        self.process.kill()
        self.process.wait()
        self._reader.join()
        print(*self._lines[-100:], sep="")  # Shown when the test fails.
        os.close(self._keys)
        os.close(self.terminal)

    def press(self, keys):
        self._since = len(self._lines)
        os.write(self._keys, keys.encode())

    def wait(self, test, what):
        """Waits until what was shown since the last key passes `test`."""
        def check():
            assert self.process.poll() is None, "the example has ended"
            return test("".join(self._lines[self._since:]))

        wait_for(check, what, 3 * PATIENCE)

    def wait_text(self, text):
        self.wait(lambda shown: text in shown, repr(text))

    def wait_settled(self, degrees):
        steady = pytest.approx(degrees, abs=0.15), pytest.approx(100 * (degrees - OUTDOORS) / RADIATOR_KELVIN, abs=2)
        self.wait(lambda shown: [tuple(map(float, row)) for row in ROW.findall(shown)[-3:]] == [(degrees, *steady)] * 3,
                  f"the room to settle at {degrees}")


@pytest.fixture
def example(request, tmp_path, target):
    with contextlib.closing(Example(request.config.rootpath, tmp_path / "run", *target)) as example:
        example.wait(ROW.search, "the first reading")
        yield example


def living():
    """The parent of each process of this machine that has not ended."""
    parents = {}
    for stat in Path("/proc").glob("[0-9]*/stat"):
        with contextlib.suppress(OSError):
            state, parent = stat.read_text().rpartition(")")[2].split()[:2]
            if state != "Z":
                parents[int(stat.parent.name)] = int(parent)
    return parents


def family(pid, parents):
    return {pid}.union(*(family(child, parents) for child, parent in parents.items() if parent == pid))


def test_the_room_settles_at_the_set_point_and_follows_it(example, tmp_path):
    example.wait_settled(21)
    example.press("--+")
    example.wait_settled(20)
    assert len(list(tmp_path.glob("run/controller1/cdb/*.cdb"))) == 2


def test_an_open_window_raises_the_frost_alarm(example):
    example.press("w")
    example.wait_text("Frost (ALARM)")
    example.press("w")
    example.wait_text("Frost (over")
    example.press("a")
    example.wait_text("|\n")


def test_l_shows_the_log_until_it_is_pressed_again_and_c_starts_the_readings_over(example):
    def readings_after(text):
        return lambda shown: text in shown and ROW.search(shown.rpartition(text)[2])

    example.press("l")
    example.wait_text("Initializing OrvaCore")
    example.press("l")
    example.wait(readings_after(HEADING), "the readings again")
    example.press("c")
    example.wait(readings_after(CLEAR_SCREEN + HEADING), "the readings on a clear screen")


@pytest.mark.parametrize("how", ["q", "Ctrl-C"])
def test_it_ends_in_order_and_leaves_no_process(example, tmp_path, how):
    example.press("s")
    example.wait_text("LogicsApp\n")
    started = family(example.process.pid, living())
    assert len(started) >= 5  # With unshare, the agent, dnsmasq and the controller.

    if how == "q":
        example.press("q")
    else:
        os.killpg(example.process.pid, signal.SIGINT)
    assert example.process.wait(PATIENCE) == 0
    assert not started & set(living())
    assert "OrvaController_Dispose" in (tmp_path / "run/controller1.log").read_text()
    assert termios.tcgetattr(example.terminal) == example.settings
