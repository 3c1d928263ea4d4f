"""How the whole program fares: its size on the board, its memory and idle load, its worker under a big app, and
what a troubled serial line costs the loop.

    bench/whole.py <release program> <bare loop> [<board program>]

The release program runs in the rig, among the stand-ins, as the system tests run theirs. Each figure is printed
beside its target; the exit status is 1 when one misses it.
"""

import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent))

from sim.logic import App, Type  # noqa: E402
from sim.points import Points  # noqa: E402
from sim.rig import Rig  # noqa: E402
from sim.support import background, wait_for  # noqa: E402

BOARD_BYTES = 3_000_000
ANONYMOUS_KIB = 3 * 1024
IDLE_RATIO = 2.0
ROTATIONS, TOLERANCE = 100, 5  # What the core object asks of the throttle.
BLOCKS, POINTS = 10_000, 1_000
REQUESTS, ANSWERED_IN_ROTATIONS, ANSWERED_SHARE = 100, 4, 0.99

SETTLED_SHARE = 0.03  # Two windows of sleeps a second this close mean that the throttle has found its sleep.
WINDOW_S = 5
SETTLE_LIMIT_S = 240
MEASURE_S = 20
STATISTICS_S = 12

_missed = []


def report(name, value, unit, target, met):
    print(f"{name:<48} {value:>10.2f} {unit:<12} target {target:<16} {'ok' if met else 'MISSED'}", flush=True)
    if not met:
        _missed.append(name)


class Process:
    """A controller's worker, read through its sandbox's /proc."""

    def __init__(self, controller, pid=None):
        self.sandbox = controller.sandbox
        self.pid = pid or controller.pid

    def read(self, name):
        code, text = self.sandbox.run("cat", f"/proc/{self.pid}/{name}")
        assert code == 0, f"/proc/{self.pid}/{name}: {text}"
        return text

    def field(self, name, key):
        return int(next(line.split()[1] for line in self.read(name).splitlines() if line.startswith(key + ":")))

    def sample(self):
        """CPU nanoseconds, sleeps, and the monotonic time."""
        return cpu_ns(self.read("schedstat")), self.field("status", "voluntary_ctxt_switches"), time.monotonic()


def cpu_ns(schedstat):
    return int(schedstat.split()[0])


def rate(first, second):
    """CPU share and sleeps a second between two samples."""
    seconds = second[2] - first[2]
    return (second[0] - first[0]) / 1e9 / seconds, (second[1] - first[1]) / seconds


def settle(process):
    """Waits until the throttle has stopped moving, and returns the sleeps a second then."""
    deadline, last = time.monotonic() + SETTLE_LIMIT_S, None
    sample = process.sample()
    while time.monotonic() < deadline:
        time.sleep(WINDOW_S)
        sample, before = process.sample(), sample
        now = rate(before, sample)[1]
        if last and abs(now - last) <= SETTLED_SHARE * last:
            return now
        last = now
    raise TimeoutError("the throttle did not settle")


def measure_idle(process, bare_loop, mode):
    """In the foreground the worker also polls the console once a pass; a daemon's worker has none."""
    settle(process)
    first = process.sample()
    time.sleep(MEASURE_S)
    share, sleeps = rate(first, process.sample())
    anonymous = process.field("smaps_rollup", "Anonymous")
    report(f"anonymous memory, connected, no app, {mode}", anonymous / 1024, "MiB",
           f"<= {ANONYMOUS_KIB / 1024:.1f} MiB", anonymous <= ANONYMOUS_KIB)

    loop = subprocess.Popen([bare_loop, f"{sleeps:.0f}", str(MEASURE_S)], stdout=subprocess.PIPE, text=True)
    with open(f"/proc/{loop.pid}/schedstat") as stat:
        started, start = cpu_ns(stat.read()), time.monotonic()
        time.sleep(MEASURE_S - 0.5)
        stat.seek(0)
        bare_share = (cpu_ns(stat.read()) - started) / 1e9 / (time.monotonic() - start)
    bare_sleeps = float(loop.communicate()[0])
    print(f"  idle worker: {share * 100:.3f} % of a core at {sleeps:.0f} sleeps/s; "
          f"bare loop: {bare_share * 100:.3f} % at {bare_sleeps:.0f} sleeps/s")
    report(f"idle CPU against a bare loop, {mode}", share / bare_share, "times", f"<= {IDLE_RATIO}",
           share <= IDLE_RATIO * bare_share)


def big_app():
    """A chain of additions, each ninth of which is published; the whole has BLOCKS blocks."""
    app, step = App("Load", pulseInterval=100), BLOCKS // POINTS - 1
    previous = None
    for point in range(POINTS):
        for _ in range(step):
            block = app.add(Type.Math, {"Input2": 1})
            if previous:
                block.wire(Input1=previous.dec())
            previous = block
        app.output(previous.dec(), f"P{point}")
    assert len(app.blocks) == BLOCKS
    return app


def rotations(controller, seconds=STATISTICS_S, begin=None):
    """The rotations a second that the statistics screen shows, for `seconds`. `begin` is called once it shows them."""
    controller.press("s")
    controller.wait_output("StateMachineWorker stats enabled!")
    start = len(controller.output)
    if begin:
        begin()
    time.sleep(seconds)
    controller.press("s")
    controller.wait_output("StateMachineWorker stats disabled!")
    marker = "---------------- Tasks ("
    shown = [int(line.split(marker)[1].split("/s")[0]) for line in controller.output[start:].splitlines()
             if marker in line]
    return shown[1:]  # The first second may have begun before the screen.


def measure_load(controller):
    points = Points(controller)
    listed = wait_for(lambda: (found := points.list()) and len(found) >= POINTS and found, "the points of the app",
                      timeout=120)
    settle(Process(controller))
    shown = rotations(controller)
    assert shown, "the statistics screen showed no rotations"
    # The throttle itself looks at whole seconds and lets each one stray by the tolerance, so the rate it holds is
    # their mean; single seconds are shown to tell a loaded machine from a worker that falls behind.
    mean = statistics.fmean(shown)
    print(f"  rotations in each of {len(shown)} seconds: {shown}")
    report(f"rotations a second with {BLOCKS} blocks, {POINTS} points", mean, "/s", f"{ROTATIONS} +- {TOLERANCE}",
           abs(mean - ROTATIONS) <= TOLERANCE)

    ids = [point["id"] for point in listed.values()][:REQUESTS]
    rotation_s = 1 / mean
    times = []
    for point in ids:
        start = time.monotonic()
        assert points.session.call("GetPoint", {"id": point}).code == 0
        times.append(time.monotonic() - start)
    within = sum(elapsed <= ANSWERED_IN_ROTATIONS * rotation_s for elapsed in times) / len(times)
    times.sort()
    print(f"  small requests: median {statistics.median(times) * 1000:.1f} ms, "
          f"99th {times[int(len(times) * ANSWERED_SHARE) - 1] * 1000:.1f} ms, a rotation {rotation_s * 1000:.1f} ms")
    report(f"requests answered within {ANSWERED_IN_ROTATIONS} rotations", within * 100, "%",
           f">= {ANSWERED_SHARE * 100:.0f} %", within >= ANSWERED_SHARE)


def mstp_header(frame_type, destination, source, length):
    """The preamble and a header whose CRC holds, so that the node waits for the data behind it."""
    header = bytes([frame_type, destination, source, length >> 8, length & 0xFF])
    crc = 0xFF
    for byte in header:
        crc ^= byte
        crc ^= (crc << 1) ^ (crc << 2) ^ (crc << 3) ^ (crc << 4) ^ (crc << 5) ^ (crc << 6) ^ (crc << 7)
        crc = (crc & 0xFE) ^ ((crc >> 8) & 1)
    return b"\x55\xff" + header + bytes([~crc & 0xFF])


def feed(port, stop, pieces):
    """Writes each piece of `pieces`, a sequence of (bytes, pause in seconds), until `stop` is set."""
    for piece, pause in pieces:
        if stop.wait(pause):
            return
        try:
            os.write(port.fileno(), piece)
        except BlockingIOError:
            pass  # The controller does not read the line: noise that it never sees.


def noise(baud):
    """Random bytes as fast as the line carries them, ten at a time."""
    while True:
        yield random.randbytes(10), 100 / baud


def again(piece, gap):
    """The same piece after each gap."""
    while True:
        yield piece, gap


def slow_half_frames(start, rest, gap):
    """A frame's first bytes, and then `rest` more, a byte at a time, each a little sooner than the frame's end."""
    while True:
        yield start, gap
        for _ in range(rest):
            yield b"\x00", gap


def drain(port, stop):
    """Takes what the controller sends, so that its writes never stall on a full terminal."""
    while not stop.wait(0.01):
        try:
            os.read(port.fileno(), 4096)
        except BlockingIOError:
            pass


# 50 characters of silence end a Modbus RTU frame: 52 ms at 9600 baud, and 50 s at 10, where a single byte holds the
# loop for as long as the bench can wait. At 1 baud it is 500 s, in the same code.
SLOW_BAUD = 10
SILENCE_CHARACTERS = 50
REBOUND_S = 35  # After the silence: how the throttle comes back from the sleeps that it shortened meanwhile.
HELD_SHARE = 0.5  # A second with fewer rotations than this share of the quiet lines' median is one of the hold.

SERIAL_LINES = {  # Port, link, its constants, and the line's speed.
    "ttyUSB5": (Type.ModbusRTU, {}, 9600),
    "ttyUSB6": (Type.ModbusRTU, {}, SLOW_BAUD),
    "ttyUSB7": (Type.MSTPDataLink, {"Address": 1, "MaxMaster": 2}, 9600),
}


def serial_app():
    app = App("Lines")
    for name, (link_type, constants, baud) in SERIAL_LINES.items():
        carrier = app.add(Type.SerialCarrier, {"Port": f"/dev/{name}", "Baud": baud})
        link = app.add(link_type, constants).wire(Carrier=carrier.output("CARRIER_LINE", "Carrier"))
        app.add(Type.wComNetwork).wire(Network=link.output("NETWORK_LINE", "Network"))
    return app


def show(name, shown):
    """The seconds, and their median, which a single stray second does not move."""
    print(f"  rotations in each of {len(shown)} seconds: {shown}")
    print(f"{'rotations a second, ' + name:<64} {statistics.median(shown):>8.1f} /s median, "
          f"{min(shown)} to {max(shown)}", flush=True)


def measure_hold(controller, port, quiet):
    """One byte on the slow line: the rotations while its silence lasts, and after it."""
    silence_s = SILENCE_CHARACTERS * 10 / SLOW_BAUD  # Ten bits to a character.
    shown = rotations(controller, silence_s + REBOUND_S, lambda: os.write(port.fileno(), b"\x01"))
    held = next((count for count, second in enumerate(shown) if second >= HELD_SHARE * quiet), len(shown))
    assert 0 < held < len(shown), f"no hold, or no end to it: {shown}"
    show(f"one byte at {SLOW_BAUD} baud, Modbus RTU, held", shown[:held])
    after = shown[held:]
    later = min(30, len(after) - 1)
    # The byte came in the first second of the screen, which rotations() leaves out.
    print(f"  rotations in each of {len(after)} seconds after it: {after}")
    print(f"  held for {held + 1} s, against a silence of {silence_s:.0f} s; after it: {after[0]} rotations in the "
          f"first second, at most {max(after)}, and {after[later]} {later} s later", flush=True)


def measure_serial(controller, ports):
    """Rotations a second while one line of the app carries each kind of trouble in turn. These are limits, with no
    target: the links wait actively while a frame comes in, up to 20 ms on each pass."""
    troubles = [
        ("random bytes at 9600 baud, Modbus RTU", "ttyUSB5", noise(9600)),
        # A byte sooner than the 52 ms of silence at 9600 baud; a frame that ends all the same costs nothing, since
        # the next byte begins another.
        ("a byte each 40 ms at 9600 baud, Modbus RTU", "ttyUSB5", slow_half_frames(b"\x01", 255, 0.04)),
        # 20 ms without a byte end an MS/TP frame. The header comes again and again: inside the frame it is data, and
        # after a gap that ended the frame it begins the next one at once.
        ("an MS/TP header each 10 ms", "ttyUSB7", again(mstp_header(6, 1, 2, 501), 0.01)),
    ]
    settle(Process(controller))
    quiet = rotations(controller)
    show("quiet lines", quiet)
    for name, port, pieces in troubles:
        settle(Process(controller))
        stop = threading.Event()
        feeder = background(feed, ports[port], stop, pieces)
        shown = rotations(controller)
        stop.set()
        feeder.join()
        show(name, shown)
    settle(Process(controller))
    measure_hold(controller, ports["ttyUSB6"], statistics.median(quiet))


def measure_serial_lines(folder, program):
    rig = Rig(folder, program)
    controller = rig.controller
    ports = {name: controller.plug(name) for name in SERIAL_LINES}
    for port in ports.values():
        os.set_blocking(port.fileno(), False)
    stop = threading.Event()
    drains = [background(drain, port, stop) for port in ports.values()]
    try:
        serial_app().install(controller)
        controller.start().wait_online()
        measure_serial(controller, ports)
        controller.stop()
    finally:
        stop.set()
        for thread in drains:
            thread.join()
        rig.close()


def main(program, bare_loop, board=None):
    if board:
        size = Path(board).stat().st_size
        report("stripped static board program", size / 1e6, "MB", f"<= {BOARD_BYTES / 1e6:.1f} MB",
               size <= BOARD_BYTES)
    with tempfile.TemporaryDirectory() as folder:
        rig = Rig(folder, program)
        try:
            controller = rig.controller.start()
            controller.wait_online()
            measure_idle(Process(controller), bare_loop, "foreground")
            controller.stop()
            controller.start("daemon").wait_online()
            measure_idle(Process(controller, controller.worker), bare_loop, "daemon")
            controller.stop()
            big_app().install(controller)
            controller.start().wait_online()
            measure_load(controller)
            controller.stop()
        finally:
            rig.close()
    with tempfile.TemporaryDirectory() as folder:
        measure_serial_lines(folder, program)
    return 1 if _missed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
