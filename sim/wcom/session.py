"""Conversations on a device: JSON requests, signatures and encryption."""

import os
import time
from dataclasses import replace
from typing import NamedTuple
from uuid import uuid4

from ..support import PATIENCE, Journal, Reader
from .device import Refused
from .keys import aes_decrypt, aes_encrypt
from .message import REQUESTS, Content, Kind, Message, json_body
from .values import pack_value, read_uuid, read_value

_KEEP_ALIVE_SECONDS = 1.0  # The controller gives up an encrypted session after ten without a "CF".
_IDLE_SECONDS = 30.0
_KEY_OFFER = bytes([1, 1, 32])  # Version, command, key length.
_UNVERIFIED = b"\1"


class Reply(NamedTuple):
    """The answer of a JSON method."""

    code: int
    data: object = None


class Session:
    """Takes the messages of its two channel values; with a `remote`, only that device's, and sends to it.

    `handlers` maps a method to a function of the opened message. For a request, what it returns is the response:
    bytes, a `Reply`, or None for silence. A device with a key accepts "Encrypt"; the sessions that this spawns
    share the handlers and the journal.
    """

    def __init__(self, device, channel_a, channel_b=None, remote=None, network=None, handlers=None):
        self.device = device
        self.channel_a = channel_a
        self.channel_b = channel_b
        self.remote = remote
        self.network = network
        self.handlers = {} if handlers is None else handlers
        self.received = Journal()
        self._secret = None
        self._announce_at = 0
        self._heard_at = time.monotonic()
        device.sessions.append(self)

    @property
    def encrypted(self):
        return self._secret is not None

    def close(self):
        self.device.sessions.remove(self)

    def call(self, method, data=None, **options):
        """Calls a JSON method and returns its `Reply`. The options are those of send()."""
        body = json_body({} if data is None else data)
        return Reply(**self.send(Kind.REQUEST, method, body, Content.JSON, **options).json)

    def request(self, method, body=b"", **options):
        """Calls a method that takes bytes, and returns the bytes of the response."""
        return self.send(Kind.REQUEST, method, body, **options).body

    def send(self, kind, method, body=b"", content=Content.RAW, *, signed=False, timeout=PATIENCE, resend=None):
        """Sends any kind of message, and returns the opened reply if that kind has one."""
        message = self._encrypt(self._message(kind, method, body, content))
        reply = self.device.send(self._sign(message) if signed else message, timeout, resend)
        if reply and reply.kind == Kind.RESPONSE and self.encrypted and not reply.aes:
            raise ValueError(f"a clear response to an encrypted {method!r}")
        return reply and self._open(reply)

    def encrypt(self, remote_key, timeout=PATIENCE):
        """Agrees on a key with the remote, and returns the session that uses it. Raises Refused."""
        secret = os.urandom(32)
        offer = self._message(Kind.STACK_REQUEST, "Encrypt", remote_key.encrypt(_KEY_OFFER + secret))
        reader = Reader(self.device.send(self._sign(replace(offer, rsa=True)), timeout).body)
        if status := reader.number(signed=True):
            raise Refused("Encrypt", status)
        return self._spawn(read_value(reader), self.remote, secret)

    def takes(self, message):
        return ((message.channel_a, message.channel_b) == (self.channel_a, self.channel_b)
                and self.remote in (None, message.source))

    def receive(self, message):
        """Handles a message that it takes, and returns it opened."""
        message = self._open(message)
        if message.method == "CF":
            self._heard_at = time.monotonic()
        elif message.method == "Encrypt" and message.decrypted:
            self.device.respond(message.answer(self._accept_key(message)))
        elif handler := self.handlers.get(message.method):
            self._respond(message, handler(message))
        self.received.append(message)
        return message

    def work(self, now):
        if not self.encrypted:
            return
        if now > self._heard_at + _IDLE_SECONDS:
            self.close()
        elif now >= self._announce_at:
            self._announce_at = now + _KEEP_ALIVE_SECONDS
            self.device.send(self._message(Kind.NOTIFICATION, "CF"))

    def _message(self, kind, method, body=b"", content=Content.RAW):
        return Message(kind, method, body, content, network=self.network, destination=self.remote,
                       channel_a=self.channel_a, channel_b=self.channel_b, ack_wanted=True)

    def _respond(self, request, result):
        if result is None or request.kind not in REQUESTS:
            return
        if isinstance(result, Reply):
            fields = {name: value for name, value in result._asdict().items() if value is not None}
            response = request.answer(json_body(fields), Content.JSON)
        else:
            response = request.answer(result)
        self.device.respond(self._encrypt(response))

    def _accept_key(self, offer):
        if not offer.signer:
            return _UNVERIFIED
        reader = Reader(offer.body)
        reader.expect(_KEY_OFFER)
        return b"\0" + pack_value(self._spawn(uuid4(), offer.source, reader.take(32)).channel_a)

    def _spawn(self, channel_a, remote, secret):
        child = Session(self.device, channel_a, self.channel_b, remote, self.network, self.handlers)
        child.received = self.received
        child._secret = secret
        return child

    def _encrypt(self, message):
        if not self.encrypted:
            return message
        iv = os.urandom(16)
        return replace(message, aes=True, body=iv + aes_encrypt(self._secret, iv, message.body or os.urandom(15)))

    def _sign(self, message):
        signature = self.device.key.sign(message.body)
        block = self.device.key.id.bytes + bytes([len(signature)]) + signature
        return replace(message, signed=True, body=block + message.body)

    def _open(self, message):
        """Checks the signature, which lies outermost, then decrypts."""
        if message.signed:
            reader = Reader(message.body)
            signer, signature, body = read_uuid(reader), reader.take(reader.number()), reader.rest()
            key = self.device.public_keys.get(signer)
            message = replace(message, body=body, signer=signer if key and key.verifies(signature, body) else None)
        if message.rsa and self.device.key:
            return replace(message, rsa=False, decrypted=True, body=self.device.key.decrypt(message.body))
        if message.aes and self.encrypted:
            plain = aes_decrypt(self._secret, message.body[:16], message.body[16:])
            return replace(message, aes=False, decrypted=True, body=plain)
        return message
