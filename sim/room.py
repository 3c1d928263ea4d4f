"""A room in winter, wired to the IO board. It warms in seconds where a real one takes hours."""

import math
import threading
import time

from .support import background

OUTDOORS = -5.0  #: Degrees Celsius.
RADIATOR_KELVIN = 45.0  #: How far above that an open valve holds the room.

_LAG_SECONDS = 15.0
_WINDOW_LOSS = 6.0  # Times that of the closed room.
_OPEN_VOLTS = 10.0
_STEP_SECONDS = 0.2


def pt1000_ohms(degrees):
    return 1000 * (1 + 3.9083e-3 * degrees - 5.775e-7 * degrees**2)


class Room:
    """Has a PT1000 on the channel `sensor`, and a radiator with a 0 to 10 V valve on the channel `valve`."""

    def __init__(self, sensor, valve, temperature=14.0):
        self.window_open = False
        self._temperature = temperature
        self._sensor, self._valve = sensor, valve
        self._closing = threading.Event()
        self._step(0)
        self._thread = background(self._run)

    def close(self):
        self._closing.set()
        self._thread.join()

    def _run(self):
        before = time.monotonic()
        while not self._closing.wait(_STEP_SECONDS):
            now = time.monotonic()
            self._step(now - before)
            before = now

    def _step(self, seconds):
        loss = _WINDOW_LOSS if self.window_open else 1.0
        balance = OUTDOORS + RADIATOR_KELVIN * self._valve.value / _OPEN_VOLTS / loss
        self._temperature = balance + (self._temperature - balance) * math.exp(-seconds * loss / _LAG_SECONDS)
        self._sensor.value = pt1000_ohms(self._temperature)
