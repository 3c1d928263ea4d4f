"""A time server."""

import struct
import time

from .support import Journal, Service

_SECONDS_1900_TO_1970 = 2_208_988_800
_MODE_SERVER = 4


class TimeServer(Service):
    def __init__(self, bind):
        super().__init__(bind)
        self.offset = 0.0  #: Seconds that it runs ahead of this machine.
        self.requests = Journal()

    def _on_readable(self, bound):
        request, client = bound.recvfrom(512)
        if len(request) != 48:
            raise ValueError(f"not a time request: {request.hex()}")
        now = int((time.time() + self.offset + _SECONDS_1900_TO_1970) * 2**32) % 2**64
        version = request[0] & 0x38
        self.requests.append(request)
        bound.sendto(struct.pack(">BB10x4sQ8sQQ", version | _MODE_SERVER, 1, b"LOCL", now, request[40:], now, now),
                     client)
