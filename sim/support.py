"""Waiting, recording and serving: what every stand-in needs."""

import contextlib
import select
import socket
import threading
import time

#: Seconds before a wait gives up. Only a failing test waits this long, so it is sized for an overloaded machine.
PATIENCE = 60.0


def wait_for(condition, what, timeout=PATIENCE):
    """Polls `condition` until it gives something true, and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        expired = time.monotonic() >= deadline
        if result := condition():
            return result
        if expired:
            raise TimeoutError(f"waited {timeout:g} s for {what}")
        time.sleep(0.02)


def background(function, *arguments):
    thread = threading.Thread(target=function, args=arguments, daemon=True)
    thread.start()
    return thread


class Journal(list):
    """What a stand-in has seen, oldest first. `clear()` it to wait for something new."""

    def matching(self, test=None, **fields):
        """The entries whose attributes equal `fields` and that pass `test`."""
        return [entry for entry in self.copy()
                if all(getattr(entry, name) == value for name, value in fields.items()) and (not test or test(entry))]

    def wait(self, test=None, *, timeout=PATIENCE, **fields):
        """The first matching entry, as soon as there is one."""
        return wait_for(lambda: self.matching(test, **fields), f"an entry like {fields or test}", timeout)[0]


class Reader:
    """Reads big-endian fields, and raises ValueError rather than run past the end."""

    def __init__(self, data):
        self._data = bytes(data)
        self._position = 0

    @property
    def left(self):
        return len(self._data) - self._position

    def take(self, count):
        if not 0 <= count <= self.left:
            raise ValueError(f"no {count} bytes at offset {self._position} of {self._data.hex()}")
        self._position += count
        return self._data[self._position - count:self._position]

    def number(self, size=1, signed=False):
        return int.from_bytes(self.take(size), "big", signed=signed)

    def text(self):
        """A text and its NUL."""
        return self.take(self._data.index(0, self._position) + 1 - self._position)[:-1].decode(errors="surrogateescape")

    def expect(self, wanted):
        if (found := self.take(len(wanted))) != wanted:
            raise ValueError(f"{found.hex()} in place of {wanted.hex()} in {self._data.hex()}")

    def rest(self):
        return self.take(self.left)


def cstring(text):
    return text.encode(errors="surrogateescape") + b"\0"


class Waker:
    """A flag that also ends a wait for descriptors."""

    def __init__(self):
        self._ours, self._theirs = socket.socketpair()

    def set(self):
        self._theirs.close()

    def wait(self, streams, events=select.POLLIN):
        """Those of `streams` that are ready; none once the flag is set."""
        poll = select.poll()
        poll.register(self._ours, select.POLLIN)
        for stream in streams:
            poll.register(stream, events)
        ready = dict(poll.poll())
        return [] if self._ours.fileno() in ready else [stream for stream in streams if stream.fileno() in ready]

    def close(self):
        self._theirs.close()
        self._ours.close()


class Service:
    """A server that can be stopped and started again. `bind` gives its sockets, anew for each start."""

    def __init__(self, bind):
        self._bind = bind
        self._thread = None

    def start(self):
        if not self._thread:
            self._sockets = self._bind()
            self._stopping = Waker()
            self._thread = background(self._run)

    def stop(self):
        """Frees the ports. What the stand-in has learnt and recorded stays."""
        if self._thread:
            self._stopping.set()
            self._thread.join()
            self._thread = None
            for closable in *self._sockets, self._stopping:
                closable.close()

    def restart(self):
        self.stop()
        self.start()

    def _run(self):
        while ready := self._stopping.wait(self._sockets):
            for each in ready:
                self._on_readable(each)

    def _on_readable(self, bound):
        raise NotImplementedError


class TcpService(Service):
    """Serves each connection on a thread of its own."""

    def __init__(self, bind):
        super().__init__(bind)
        self._connections = []

    def stop(self):
        """Also cuts every connection."""
        super().stop()
        while self._connections:
            connection, thread = self._connections.pop()
            _cut(connection)
            thread.join()

    def _on_readable(self, bound):
        connection, _ = bound.accept()
        connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self._connections.append((connection, background(self._serve_and_close, connection)))

    def _serve_and_close(self, connection):
        # A client may vanish at any moment; that is no fault of the protocol.
        with connection, contextlib.suppress(OSError, EOFError):
            self._serve(connection)

    def _serve(self, connection):
        raise NotImplementedError


def _cut(connection):
    with contextlib.suppress(OSError):
        connection.shutdown(socket.SHUT_RDWR)
