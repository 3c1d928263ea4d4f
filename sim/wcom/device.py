"""An addressable endpoint: numbering, replies, acknowledgements, resends and segmented transfer."""

import contextlib
import itertools
import queue
import struct
import time
from dataclasses import dataclass, replace

from ..support import PATIENCE, Journal, Reader, background
from .link import MAX_PAYLOAD
from .message import ACKS, REQUESTS, RESPONSES, Kind, Message, Segment
from .values import Tag, Value, pack_value, read_value

_TICK_SECONDS = 0.1
_SEGMENT_RESEND_SECONDS = 1.0  # The controller drops an operation when its queue is full of earlier replies.
_RESPONSE_SECONDS = 10.0  # For each piece of a big response. The device handles nothing else meanwhile.
_ALREADY_RECEIVING = 1


class Refused(Exception):
    """The peer answered with a status that means no."""

    def __init__(self, what, status):
        super().__init__(f"{what} refused with status {status}")
        self.status = status


@dataclass
class _Arrival:
    """A big message whose pieces are coming in."""

    message: Message
    size: int
    delivered: bool = False


class Device:
    """Sends through `transmit(message)` and is fed through `receive`. Without a `network` it is on all of them.

    Sessions' handlers run one at a time on the device's own thread, and may themselves send and wait.
    """

    def __init__(self, device_id, transmit, network=None, key=None, public_keys=None):
        self.id = device_id
        self.network = network
        self.key = key
        self.public_keys = {} if public_keys is None else public_keys  #: Whose signatures it can check, by ID.
        self.sessions = []
        self.received = Journal()  #: Every message for it, or for all, that is no reply; opened if a session took it.
        self._transmit = transmit
        self._numbers = itertools.count(1)
        self._waiting = {}
        self._arrivals = {}
        self._inbox = queue.SimpleQueue()
        self._closed = False
        self._thread = background(self._work)

    def close(self):
        self._closed = True
        self._thread.join()

    def send(self, message, timeout=PATIENCE, resend=None):
        """Sends a message of any size; returns the response to a request or the acknowledgement of a reliable one.

        The controller acts on every copy of a request, so there is one copy unless `resend` gives an interval.
        """
        message = self._stamp(message)
        fits = len(message.pack()) <= MAX_PAYLOAD
        if not fits and message.kind == Kind.ONE_WAY:
            message.kind = Kind.RELIABLE
        with self._replies_to(message) as replies:
            deliver = self._transmit if fits else lambda big: self._send_in_pieces(big, timeout)
            deliver(message)
            if message.kind not in (*REQUESTS, Kind.RELIABLE):
                return None
            now = time.monotonic()
            deadline, again = now + timeout, now + (resend or timeout)
            while (now := time.monotonic()) < deadline and not self._closed:
                if resend and now >= again:
                    again = now + resend
                    deliver(message)
                with contextlib.suppress(queue.Empty):
                    return replies.get(timeout=_TICK_SECONDS)
        raise TimeoutError(f"waited {timeout:g} s for {message.destination} to answer {message.method!r}")

    @contextlib.contextmanager
    def gather(self, request):
        """Sends a request to everyone, and yields the journal that collects the responses."""
        request, responses = self._stamp(request), Journal()
        self._waiting[id(request)] = request, responses.append
        try:
            self._transmit(request)
            yield responses
        finally:
            del self._waiting[id(request)]

    def respond(self, response):
        """Sends a response. Like any server, it carries on when the asker has gone."""
        with contextlib.suppress(TimeoutError, Refused):
            self.send(response, _RESPONSE_SECONDS)

    def receive(self, message):
        """Takes what the link heard, whoever it is for. Never blocks."""
        if message.source == self.id or message.destination not in (None, self.id):
            return
        if self.network and message.network and message.network != self.network:
            return
        if message.kind in RESPONSES or message.kind in ACKS:
            self._on_reply(message)
        elif message.kind == Kind.SEGMENT:
            self._on_segment(message)
        else:
            self._inbox.put(message)

    def _number(self):
        return Value(Tag.UI16, next(self._numbers) & 0xFFFF)

    def _stamp(self, message):
        return replace(message, source=self.id, id=message.id or self._number(),
                       network=message.network or self.network)

    @contextlib.contextmanager
    def _replies_to(self, message):
        replies = queue.SimpleQueue()
        self._waiting[id(message)] = message, replies.put
        try:
            yield replies
        finally:
            del self._waiting[id(message)]

    def _on_reply(self, reply):
        if reply.kind in RESPONSES and reply.ack_wanted:
            self._transmit(self._stamp(reply.answer()))
        for sent, take in self._waiting.copy().values():
            if reply.answers(sent):
                take(reply)

    def _work(self):
        while not self._closed:
            for session in self.sessions.copy():
                session.work(time.monotonic())
            try:
                message = self._inbox.get(timeout=_TICK_SECONDS)
            except queue.Empty:
                continue
            self._dispatch(message)

    def _dispatch(self, message):
        opened = [session.receive(message) for session in self.sessions.copy() if session.takes(message)]
        if message.kind == Kind.RELIABLE and (opened or message.destination):
            self._transmit(self._stamp(message.answer()))
        self.received.append(opened[0] if opened else message)

    def _send_in_pieces(self, big, timeout):
        if not big.destination:
            raise ValueError("a broadcast must fit one frame")
        transfer = self._number()

        def operation(address, size, body):
            return replace(big, kind=Kind.SEGMENT, id=self._number(), segment=Segment(transfer, address, size),
                           body=b"\1" + body)

        def perform(message, *also_fine):
            reader = Reader(self.send(message, timeout, _SEGMENT_RESEND_SECONDS).body)
            if (status := reader.number()) not in (0, *also_fine):
                raise Refused(f"segment {message.segment}", status)
            return reader

        announcement = bytes([big.kind]) + pack_value(big.id) + struct.pack(">I", int(2000 * (timeout + 1)))
        perform(operation(0, len(big.body), announcement), _ALREADY_RECEIVING)
        room = MAX_PAYLOAD - len(operation(1, 0, b"").pack())
        for offset in range(0, len(big.body), room):
            piece = big.body[offset:offset + room]
            perform(operation(1 + offset, 0, piece)).expect(len(piece).to_bytes(4))
        perform(operation(1, len(big.body), b""))

    def _on_segment(self, operation):
        transfer, address, size = operation.segment
        key, reader = (operation.source, transfer), Reader(operation.body)
        reader.expect(b"\1")
        if address == 0:
            big = replace(operation, kind=Kind(reader.number()), id=read_value(reader), segment=None, body=b"")
            self._arrivals[key] = _Arrival(big, size)
            status = b"\0\0"
        elif key not in self._arrivals:
            return
        elif size == 0:
            status = self._store_piece(self._arrivals[key], address - 1, reader.rest())
        else:
            status = self._confirm(self._arrivals[key], size)
        self._transmit(self._stamp(operation.answer(status)))

    @staticmethod
    def _store_piece(arrival, offset, piece):
        body = arrival.message.body
        if offset > len(body) or offset + len(piece) > arrival.size:
            raise ValueError(f"{len(piece)} bytes at {offset}, after {len(body)} of {arrival.size}")
        arrival.message.body = body[:offset] + piece + body[offset + len(piece):]
        return b"\0" + len(piece).to_bytes(4)

    def _confirm(self, arrival, size):
        if not size == arrival.size == len(arrival.message.body):
            raise ValueError(f"{size} bytes confirmed, {len(arrival.message.body)} of {arrival.size} sent")
        if not arrival.delivered:
            arrival.delivered = True
            self.receive(arrival.message)
        return b"\0"
