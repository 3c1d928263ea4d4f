"""The cloud: a switch for wCom messages, the three fixed devices behind it, and management tools."""

import hashlib
import json
import os
from dataclasses import dataclass
from typing import NamedTuple
from uuid import UUID, uuid4

from .support import PATIENCE, Journal, Reader, TcpService, cstring, wait_for
from .wcom import Device, Kind, Link, Message, PrivateKey, PublicKey, Session, read_value, ui8
from .wcom.keys import take_key_file
from .wcom.values import read_uuid
from .web import Response

CLOUD_ID = UUID("53455256-0000-0000-0000-000000000001")
CENTRAL_ID = UUID("c513baf4-063a-4786-b5d7-63859641fc44")
CENTRAL_NETWORK = UUID("e783dbb2-759a-4c5d-8226-250fbb24cd88")
AUTH_ID = UUID("53455256-0000-0000-0000-ff2a05746b16")
AUTH_NETWORK = UUID("d1a199ae-22d0-47fa-bcff-130f29a76cd4")
FILES_ID = UUID("53455256-0000-0000-0000-5441524e0a01")
FILES_NETWORK = UUID("506e99e1-aea1-4ad0-bc63-3a938a01d1ea")


class Cloud(TcpService):
    """Passes each message to its destination, and a broadcast to everyone else.

    `file_web` is the web server that takes the uploads, and `file_host` the name under which controllers reach it.
    """

    def __init__(self, bind, file_web, file_host):
        super().__init__(bind)
        self.traffic = Journal()  #: Every message that came in over a connection, as it was on the wire.
        self.public_keys = {}  #: The keys that the auth service knows, by ID.
        self._links = []
        self._routes = {}
        self._networks = {}
        self._devices = []
        self.central = Central(self.add_device(CENTRAL_ID, CENTRAL_NETWORK))
        self.auth = Auth(self.add_device(AUTH_ID, AUTH_NETWORK))
        self.files = FileServer(self.add_device(FILES_ID, FILES_NETWORK), file_web, file_host)

    def close(self):
        self.stop()
        for device in self._devices:
            device.close()

    def add_device(self, device_id, network=None):
        """A device behind the cloud, with a key pair whose public half the auth service hands out."""
        key = PrivateKey.generate(device_id)
        self.public_keys[device_id] = key.public
        device = Device(device_id, lambda message: self._route(Message.unpack(message.pack())), network, key,
                        self.public_keys)
        self._devices.append(device)
        return device

    def add_tool(self, tool_id=None):
        return Tool(self, self.add_device(tool_id or uuid4()))

    def is_online(self, device_id):
        """Whether the device has spoken on a connection that is still open, and has shown its own network."""
        return self._routes.get(device_id) in self._links and device_id in self._networks

    def wait_online(self, device_id, timeout=PATIENCE):
        """Waits until the device can be reached, and returns its own network."""
        wait_for(lambda: self.is_online(device_id), f"{device_id} to reach the cloud", timeout)
        return self._networks[device_id]

    def forget(self, device_id):
        """Counts the device as offline until it speaks again."""
        self._routes.pop(device_id, None)
        self._networks.pop(device_id, None)

    def _serve(self, connection):
        link = Link(connection, CENTRAL_NETWORK, CLOUD_ID)
        self._links.append(link)
        try:
            link.run(lambda message: self._on_message(link, message))
        finally:
            self._links.remove(link)

    def _on_message(self, link, message):
        self._routes[message.source] = link
        if message.network not in (None, CENTRAL_NETWORK, AUTH_NETWORK, FILES_NETWORK):
            self._networks[message.source] = message.network
        self.traffic.append(message)
        self._route(message, link)

    def _route(self, message, origin=None):
        for device in self._devices:
            device.receive(message)
        if any(device.id == message.destination for device in self._devices):
            return
        # Like a switch, it tries every connection for a destination that it has not heard from.
        route = message.destination and self._routes.get(message.destination)
        for link in [route] if route in self._links else self._links.copy():
            if link is not origin:
                link.send(message)


class Central:
    """Asks for a controller's central data whenever its heartbeat shows another digest than the last upload's."""

    def __init__(self, device):
        self.session = Session(device, "Central", handlers={"Heartbeat": self._heartbeat, "Data": self._data})
        self.data = {}  #: The central data, by controller.
        self.digests = {}

    def _heartbeat(self, message):
        reader = Reader(message.body)
        reader.expect(b"\1")
        wanted = reader.number() == 1 and reader.take(16) != self.digests.get(message.source)
        return bytes([1, 0, wanted])

    def _data(self, message):
        reader = Reader(message.body)
        reader.expect(b"\1")
        text = reader.text()
        self.digests[message.source] = hashlib.md5(text.encode()).digest()
        self.data[message.source] = json.loads(text)


class KeyFiles(NamedTuple):
    private: bytes
    public: bytes


class Notification(NamedTuple):
    sender: UUID
    recipient: UUID
    title: str
    text: str


class Auth:
    """Keeps the controllers' key pairs, hands out public keys and takes notifications."""

    def __init__(self, device):
        self.key = device.key
        self.public_keys = device.public_keys
        self.deposits = {}  #: `KeyFiles` by controller. One whose own files differ gets these back.
        self.notifications = Journal()
        self.session = Session(device, "Auth", handlers={
            "SetPublicKey": self._set_public_key, "GetKey": self._get_key, "SetKey": self._set_key,
            "SendNotification": self._notify})

    def _set_public_key(self, message):
        reader = Reader(message.body)
        reader.expect(b"\1")
        key = PublicKey.unpack(take_key_file(reader))
        self.public_keys[key.id] = key

    def _get_key(self, message):
        reader = _secret_body(message, b"\2")
        key_id = read_uuid(reader)
        digests = reader.take(34)[2:] if reader.number() else None
        if key_id == message.source and (files := self.deposits.get(key_id)):
            in_step = digests == b"".join(hashlib.md5(file).digest() for file in files)
            return b"\2\1" if in_step else b"\2\0\1" + files.private + b"\1" + files.public
        if key_id != message.source and key_id in self.public_keys:
            return b"\2\0\0\1" + self.public_keys[key_id].pack()
        return b"\2\xff"

    def _set_key(self, message):
        reader = _secret_body(message, b"\1")
        files = KeyFiles(take_key_file(reader), take_key_file(reader))
        self.public_keys[message.source] = PublicKey.unpack(files.public)
        self.deposits[message.source] = files
        return b"\1\0"

    def _notify(self, message):
        reader = Reader(message.body)
        reader.expect(b"\1")
        self.notifications.append(Notification(message.source, read_uuid(reader), reader.text(), reader.text()))
        return b"\1\0"


@dataclass
class Upload:
    sender: UUID
    path: str
    size: int
    md5: bytes
    url: str
    read_key: bytes
    write_key: bytes
    content: bytes | None = None  #: None until the PUT has brought what was announced.


class FileServer:
    """Gives out upload slots, and serves each over HTTP: PUT with the write key, GET with the read key."""

    def __init__(self, device, web, host):
        self.key = device.key
        self.uploads = Journal()
        self.session = Session(device, "Global", handlers={"req": self._request_slot})
        self._web = web
        self._host = host

    def _request_slot(self, message):
        reader = _secret_body(message, b"\1")
        size = reader.number(4)
        reader.expect(b"\1")
        md5, path = reader.take(16), reader.text()
        known = self.uploads.matching(sender=message.source, path=path, md5=md5)
        upload = known[0] if known else self._new_slot(message.source, path, size, md5)
        if upload.content is not None:
            return b"\1\1" + cstring(upload.url) + upload.read_key
        return b"\1\0" + cstring(upload.url) + upload.read_key + upload.write_key

    def _new_slot(self, sender, path, size, md5):
        location = f"/files/{uuid4()}"
        upload = Upload(sender, path, size, md5, f"http://{self._host}{location}", os.urandom(16), os.urandom(16))
        self._web.pages[location] = lambda request: self._serve_slot(upload, request)
        self.uploads.append(upload)
        return upload

    @staticmethod
    def _serve_slot(upload, request):
        key = upload.write_key if request.method == "PUT" else upload.read_key
        if request.query != f"key={key.hex()}":
            return Response(status=403)
        if request.method != "PUT":
            return Response(status=404) if upload.content is None else Response(upload.content)
        if (len(request.body), hashlib.md5(request.body).digest()) != (upload.size, upload.md5):
            return Response(status=400)
        upload.content = request.body
        return Response()


def _secret_body(message, version):
    if not message.decrypted:
        raise ValueError(f"{message.method!r} came in the clear")
    reader = Reader(message.body)
    reader.expect(version)
    return reader


class Discovery(NamedTuple):
    name: str
    area: str
    sessions: list  #: Session UUID, channel A and channel B of each.


class Tool:
    """A management tool. Every call blocks until the controller has answered."""

    def __init__(self, cloud, device):
        self.id = device.id
        self.key = device.key
        self.device = device
        self.received = device.received  #: Broadcasts, and whatever was sent to the tool unasked.
        self._cloud = cloud

    def session(self, remote, channel_a, channel_b=ui8(0)):
        """A session with a service of the device `remote`, once that is online. An app's channel A is its UUID."""
        return Session(self.device, channel_a, channel_b, remote, self._cloud.wait_online(remote))

    def discover(self, remote):
        reader = self._ask_device(remote, "Discover")
        reader.expect(b"\1")
        reader.take(16)
        found = Discovery(reader.text(), reader.text(), [])
        while reader.left:
            found.sessions.append((read_uuid(reader), read_value(reader), read_value(reader)))
        return found

    def challenge(self, remote, public_key):
        """Whether `remote` proves that it holds the private half of `public_key`."""
        nonce = os.urandom(16)
        status, signature = self.sign(remote, nonce)
        return status == 0 and public_key.verifies(signature, nonce)

    def sign(self, remote, data):
        """The status and the signature with which `remote` answers "Sign"."""
        reader = self._ask_device(remote, "Sign", bytes([1, len(data)]) + data)
        status = reader.number(signed=True)
        return status, reader.take(reader.number()) if status == 0 else b""

    def _ask_device(self, remote, method, body=b""):
        request = Message(Kind.STACK_REQUEST, method, body, network=self._cloud.wait_online(remote), destination=remote)
        return Reader(self.device.send(request).body)
