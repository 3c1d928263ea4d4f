"""The site: one network with the outside services on it, and the controllers that use them."""

import contextlib
import functools
import http.client
import socket
from pathlib import Path
from urllib.parse import urlsplit

from ..cloud import Cloud
from ..ioboard import IOBoard
from ..relay import Relay
from ..sntp import TimeServer
from ..support import PATIENCE, wait_for
from ..web import Authority, DownloadServer, WebServer
from .controller import Controller
from .sandbox import Sandbox

SUBNET = "10.77.0"
SITE_ADDRESS = f"{SUBNET}.1"
FILES_ADDRESS = f"{SUBNET}.2"  # Uploads go to port 80, which the relay holds on the site's address.
DOMAIN = "orva.test"  # Every name in it stands for the site's address.


class Rig:
    """Everything that one test needs, kept in the empty folder `root`. `prefix` is put before the program.

    The first controller lives in the site's own sandbox, where the services also answer as "localhost".
    """

    def __init__(self, root, program, prefix=()):
        self.root = Path(root).resolve()
        self.controllers = []
        self.use_program(program, prefix)
        self._addresses = 100
        with contextlib.ExitStack() as self._cleanup:
            self._build_site()
            self._start_services()
            self.controller = self._add_controller(self.sandbox, {})
            self._cleanup = self._cleanup.pop_all()

    def close(self):
        self._cleanup.close()

    def use_program(self, program, prefix=()):
        """The controllers, which must be stopped, run this program from their next start."""
        self.program = Path(program).resolve()
        self.prefix = list(prefix)
        for controller in self.controllers:
            controller.program.unlink(missing_ok=True)

    def add_controller(self):
        """One more controller, in a sandbox of its own on the same wire. It finds the services through DNS."""
        number = len(self.controllers) + 1
        sandbox = Sandbox(self.root, self.root / f"tmp{number}", beside=self.sandbox)
        self._cleanup.callback(sandbox.close)
        if number == 2:
            self.sandbox.ip("link add switch up type bridge", "link set port1 master switch")
        self._wire(sandbox, number, f"{SUBNET}.{10 + number}")
        self.sandbox.ip(f"link set port{number} master switch")
        return self._add_controller(sandbox, self.named_services())

    @staticmethod
    def named_services():
        """The content of a "services.json" that gives every service by a name in DNS."""
        services = "ntp", "cloud", "relay", "download", "spotPrice"
        return {"dns": SITE_ADDRESS} | {service: f"{service.lower()}.{DOMAIN}" for service in services}

    def add_web_server(self, port=80):
        """A plain web server on an address of its own, as a device on the site would be. Returns both."""
        self._addresses += 1
        address = f"{SUBNET}.{self._addresses}"
        self.sandbox.ip(f"address add {address}/24 dev eth0")
        return self._run(WebServer(lambda: [self.sandbox.bind(address, port)])), address

    def add_io_board(self, controller=None):
        """An IO board, plugged into `controller` or else into the first one."""
        board = IOBoard(lambda: (controller or self.controller).plug("ttyUSB4"))
        self._cleanup.callback(board.unplug)
        return board.plug()

    def connect(self, port, address="127.0.0.1"):
        """A TCP connection on the site, as soon as something listens there."""
        def attempt():
            connection = self.sandbox.new_socket()
            connection.settimeout(PATIENCE)
            return connection.close() if connection.connect_ex((address, port)) else connection

        return wait_for(attempt, f"a listener on {address}:{port}")

    def fetch(self, ask):
        """Calls `ask` until its `Reply` has a URL, as a tool does, and gives the bytes behind that."""
        def answered_url():
            code, data = ask()
            assert code >= 0
            return code == 0 and data["url"]

        url = urlsplit(wait_for(answered_url, "the file's URL"))
        web = http.client.HTTPConnection(url.hostname)
        with self.connect(80, url.hostname) as web.sock:
            web.request("GET", f"{url.path}?{url.query}")
            return web.getresponse().read()

    @functools.cached_property
    def tool(self):
        return self.cloud.add_tool()

    def own_processes(self, sandbox):
        """The rig's own processes in a sandbox."""
        return {self._dnsmasq} if sandbox is self.sandbox else set()

    def _build_site(self):
        self.authority = Authority()
        (self.root / "ca-certificates.crt").write_bytes(self.authority.pem)
        (self.root / "resolv.conf").write_text(f"nameserver {SITE_ADDRESS}\n")
        self.sandbox = Sandbox(self.root, self.root / "tmp1")
        self._cleanup.callback(self.sandbox.close)
        self._wire(self.sandbox, 1, SITE_ADDRESS)
        self.sandbox.ip(f"address add {FILES_ADDRESS}/24 dev eth0")

    def _wire(self, sandbox, number, address):
        self.sandbox.cable(f"port{number}", sandbox, "eth0")
        self.sandbox.ip(f"link set port{number} up arp off")
        sandbox.ip(f"link set eth0 address {_mac(number)} up", f"address add {address}/24 dev eth0",
                   "route add default dev eth0")

    def _start_services(self):
        def on_port(port, kind=socket.SOCK_STREAM):
            return lambda: [self.sandbox.bind(address, port, kind) for address in ("127.0.0.1", SITE_ADDRESS)]

        self.file_web = self._run(WebServer(lambda: [self.sandbox.bind(FILES_ADDRESS, 80)]))
        self.cloud = Cloud(on_port(8080), self.file_web, FILES_ADDRESS)
        self._cleanup.callback(self.cloud.close)
        self.cloud.start()
        self.relay = self._run(Relay(on_port(80)))
        self.time_server = self._run(TimeServer(on_port(123, socket.SOCK_DGRAM)))
        tls = self.authority.server_context("localhost", f"*.{DOMAIN}")
        self.downloads = self._run(DownloadServer(on_port(443), tls))
        self.downloads.publish_key(self.cloud.auth.key.public)
        self._start_dns()

    def _run(self, service):
        service.start()
        self._cleanup.callback(service.stop)
        return service

    def _start_dns(self):
        command = ["dnsmasq", "--no-daemon", "--conf-file=/dev/null", "--no-resolv", "--no-hosts", "--log-queries",
                   f"--address=/{DOMAIN}/{SITE_ADDRESS}", f"--local=/{DOMAIN}/"]
        with open(self.root / "dnsmasq.log", "w") as log:
            self._dnsmasq = self.sandbox.spawn(command, "/", log.fileno(), log.fileno())
        self.connect(53).close()

    def _add_controller(self, sandbox, services):
        number = len(self.controllers) + 1
        controller = Controller(self, sandbox, self.root / f"controller{number}", _mac(number), services)
        self._cleanup.callback(controller.program.unlink, missing_ok=True)  # It is big, and the folder may be kept.
        self.controllers.append(controller)
        return controller


def _mac(number):
    return f"02:00:00:00:00:{number:02x}"
