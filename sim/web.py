"""Web servers, the download server among them, and the throw-away authority that certifies them."""

import datetime
import hashlib
import json
import ssl
import tempfile
from http.server import BaseHTTPRequestHandler
from typing import NamedTuple

from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.serialization import Encoding, NoEncryption, PrivateFormat

from .support import Journal, TcpService

PRODUCT = "a3d1e733-06cb-4741-8570-15393e262402"


class Authority:
    """A certificate authority whose key never leaves memory."""

    def __init__(self):
        self._key = ec.generate_private_key(ec.SECP256R1())
        self._name = _name("Orva test authority")
        self.pem = self._certify(self._name, self._key, x509.BasicConstraints(ca=True, path_length=0))

    def server_context(self, *hosts):
        key = ec.generate_private_key(ec.SECP256R1())
        names = x509.SubjectAlternativeName([x509.DNSName(host) for host in hosts])
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        with tempfile.NamedTemporaryFile() as chain:
            chain.write(key.private_bytes(Encoding.PEM, PrivateFormat.PKCS8, NoEncryption()))
            chain.write(self._certify(_name(hosts[0]), key, names))
            chain.flush()
            context.load_cert_chain(chain.name)
        return context

    def _certify(self, subject, key, extension):
        now, margin = datetime.datetime.now(datetime.timezone.utc), datetime.timedelta(days=30)
        builder = x509.CertificateBuilder(self._name, subject, key.public_key(), x509.random_serial_number())
        builder = builder.not_valid_before(now - margin).not_valid_after(now + margin)
        builder = builder.add_extension(extension, critical=isinstance(extension, x509.BasicConstraints))
        return builder.sign(self._key, hashes.SHA256()).public_bytes(Encoding.PEM)


def _name(text):
    return x509.Name([x509.NameAttribute(x509.NameOID.COMMON_NAME, text)])


class Request(NamedTuple):
    method: str
    path: str
    query: str
    headers: object
    body: bytes


class Response(NamedTuple):
    body: bytes = b""
    status: int = 200
    content_type: str = "application/octet-stream"
    cut_at: int | None = None  #: Announces the whole body, but hangs up after this many bytes of it.

    @classmethod
    def of_json(cls, data):
        return cls(json.dumps(data).encode(), content_type="application/json")


class WebServer(TcpService):
    """HTTP, or HTTPS with a `tls` context. `pages` maps a path to a `Response` or to a function of the `Request`."""

    def __init__(self, bind, tls=None):
        super().__init__(bind)
        self.tls = tls
        self.pages = {}
        self.requests = Journal()

    def _serve(self, connection):
        # TLS takes over the socket that it is given, and stop() needs the original to cut the connection.
        with self.tls.wrap_socket(connection.dup(), server_side=True) if self.tls else connection.dup() as stream:
            _Handler(stream, None, self)

    def answer(self, request):
        self.requests.append(request)
        page = self.pages.get(request.path, Response(status=404))
        return page(request) if callable(page) else page


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        path, _, query = self.path.partition("?")
        body = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        response = self.server.answer(Request(self.command, path, query, self.headers, body))
        self.send_response(response.status)
        self.send_header("Content-Type", response.content_type)
        self.send_header("Content-Length", len(response.body))
        self.end_headers()
        self.wfile.write(response.body[:response.cut_at])
        self.close_connection |= response.cut_at is not None

    do_POST = do_PUT = do_GET

    def log_message(self, *_):
        pass


class DownloadServer(WebServer):
    """Serves builds of the program and public key files."""

    def __init__(self, bind, tls):
        super().__init__(bind, tls)
        self.publish(132269, b"")  # With no build on the list, the updater would ask again every second.

    def publish_key(self, key):
        self.pages[f"/certs/{key.id}.public"] = Response(key.pack())

    def publish(self, build, content, *, channel="stable", md5=None, cut_at=None):
        """Offers a build. Another `md5` than its own, or `cut_at`, spoils the download."""
        folder = f"/devices/{PRODUCT}/hw0/{channel}/"
        self.pages[f"{folder}{build}.bin.hash"] = Response((md5 or hashlib.md5(content).hexdigest()).encode())
        self.pages[f"{folder}{build}.bin"] = Response(content, cut_at=cut_at)
        names = [path.removeprefix(folder) for path in self.pages if path.startswith(folder) and path != folder]
        self.pages[folder] = Response.of_json({"list": [{"name": name} for name in names]})
