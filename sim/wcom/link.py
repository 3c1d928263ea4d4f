"""Frames on a byte stream, and the network-ID service that runs on every link."""

import contextlib
import os
import queue
import select
import threading
from uuid import UUID

from ..support import Journal, Reader, Waker, background
from .message import Kind, Message
from .values import crc16, pack_value, read_value

DATA, POLL, READY_REQUEST, READY_GRANT = 0xFF, 0xAA, 0xAB, 0xAC
MAX_PAYLOAD = 500

_POLL_SECONDS = 1.0  # The controller drops a link that is silent for six.
_ID_REQUEST, _ID_ANSWER = 1, 2


def pack_frame(kind, payload=b""):
    head = bytes([kind]) + len(payload).to_bytes(2)
    return head + crc16(head) + (payload + crc16(payload) if payload else b"")


class FrameParser:
    def __init__(self):
        self.skipped = 0  #: Bytes that belonged to no sound frame.
        self._bytes = bytearray()

    def feed(self, data):
        """Yields the kind and the payload of each frame that `data` completes."""
        self._bytes += data
        while len(self._bytes) >= 5:
            kind, length = self._bytes[0], int.from_bytes(self._bytes[1:3])
            sound = (kind in (DATA, POLL, READY_REQUEST, READY_GRANT) and length <= MAX_PAYLOAD
                     and crc16(self._bytes[:3]) == self._bytes[3:5])
            size = length + 7 if length else 5
            if sound and len(self._bytes) < size:
                return
            payload = bytes(self._bytes[5:5 + length])
            if sound and self._bytes[:size] == pack_frame(kind, payload):
                del self._bytes[:size]
                yield kind, payload
            else:
                del self._bytes[0]
                self.skipped += 1


class Link:
    """Carries messages over `stream`: a socket, a pseudo-terminal, anything with a fileno(). It stays the caller's.

    `network` and `identity` are what the link answers when asked for its network ID. A `half_duplex` link asks
    for a grant before each message, which makes the controller do the same.
    """

    def __init__(self, stream, network=None, identity=UUID(int=0), half_duplex=False):
        self.parser = FrameParser()
        self.peer_networks = Journal()  #: The answers to ask_network().
        self._stream = stream
        self._network = network
        self._identity = identity
        self._half_duplex = half_duplex
        self._outgoing = queue.SimpleQueue()
        self._writing = threading.Lock()
        self._granted = threading.Event()
        self._ended = threading.Event()
        self._waker = Waker()
        os.set_blocking(stream.fileno(), False)

    def start(self, receive):
        """Runs the link in the background until close()."""
        self._thread = background(self.run, receive)
        return self

    def close(self):
        self._waker.set()
        self._thread.join()

    def run(self, receive):
        """Hands each message to `receive`, which must not block, until the stream ends."""
        writer = background(self._write_queued)
        try:
            while data := self._read():
                for kind, payload in self.parser.feed(data):
                    self._on_frame(kind, payload, receive)
        finally:
            self._ended.set()
            self._waker.set()
            self._outgoing.put(None)
            writer.join()
            self._waker.close()

    def send(self, message):
        payload = message.pack()
        if len(payload) > MAX_PAYLOAD:
            raise ValueError(f"{len(payload)} bytes do not fit a frame")
        self._outgoing.put(pack_frame(DATA, payload))

    def ask_network(self):
        self._send_service(bytes([2, _ID_REQUEST]))

    def _send_service(self, body):
        self.send(Message(Kind.NOTIFICATION, body=body, sequence=None, service=True))

    def _on_frame(self, kind, payload, receive):
        if kind == READY_REQUEST:
            self._write(pack_frame(READY_GRANT))
        elif kind == READY_GRANT:
            self._granted.set()
        elif kind == DATA:
            message = Message.unpack(payload)
            if message.service and message.kind == Kind.NOTIFICATION:
                self._on_service(message)
            else:
                receive(message)

    def _on_service(self, message):
        reader = Reader(message.body)
        version, command = reader.take(2)
        if command == _ID_REQUEST:
            identity = pack_value(self._identity) if version == 1 else self._identity.bytes
            self._send_service(bytes([version, _ID_ANSWER]) + pack_value(self._network) + identity)
        elif command == _ID_ANSWER:
            self.peer_networks.append(read_value(reader))

    def _read(self):
        while self._waker.wait([self._stream]):
            try:
                return os.read(self._stream.fileno(), 4096)
            except BlockingIOError:
                continue
            except OSError:
                break
        return b""

    def _write_queued(self):
        while not self._ended.is_set():
            try:
                frame = self._outgoing.get(timeout=_POLL_SECONDS)
            except queue.Empty:
                self._write(pack_frame(POLL))
                continue
            if frame and (not self._half_duplex or self._await_grant()):
                self._write(frame)

    def _await_grant(self):
        self._granted.clear()
        while not self._ended.is_set():
            self._write(pack_frame(READY_REQUEST))
            if self._granted.wait(_POLL_SECONDS):
                return True
        return False

    def _write(self, frame):
        # The reader learns of a broken stream by itself.
        with self._writing, contextlib.suppress(OSError):
            while frame and self._waker.wait([self._stream], select.POLLOUT):
                with contextlib.suppress(BlockingIOError):
                    frame = frame[os.write(self._stream.fileno(), frame):]
