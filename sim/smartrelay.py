"""Smart relays: small web servers on the site, which also call the controller back."""

from http.client import HTTPResponse

from .support import Journal
from .web import Response

CALLBACK_PORT = 8181


class SmartRelay:
    """On an `address` of its own from its construction on. `web.stop()` takes it off the network."""

    MODEL = None

    def __init__(self, rig, name):
        self.name = name
        self.web, self.address = rig.add_web_server()
        self._rig = rig

    def create(self, controller):
        """Adds it to a running controller, as a tool does, and returns the virtual device."""
        code, device = self._manage(controller, "create", data={"name": self.name, "ip": self.address})
        assert code == 0, f"create gave {code}"
        return device

    def delete(self, controller):
        return self._manage(controller, "delete", id=self.name)

    def call_back(self, query="", name=None):
        """Tells the first controller of an event, and returns the status of the answer."""
        target = f"/shelly/{name or self.name}{query and '?'}{query}"
        with self._rig.connect(CALLBACK_PORT) as connection, HTTPResponse(connection) as response:
            connection.sendall(f"GET {target} HTTP/1.1\r\nHost: controller\r\n\r\n".encode())
            response.begin()
            return response.status

    def _manage(self, controller, method, **request):
        return controller.session("Virtual").call(method, {"model": self.MODEL, **request})


class PlugS(SmartRelay):
    """A switched socket. Its meter shows `load` watts while it is on."""

    MODEL = "SHPLG-S"

    def __init__(self, rig, name, load=12.5):
        super().__init__(rig, name)
        self.load = load
        self.on = False
        self.commands = Journal()  #: True for each "on", False for each "off".
        self.web.pages = {"/relay/0": self._switch, "/status": self._status}

    def _switch(self, request):
        self.on = {"turn=on": True, "turn=off": False}[request.query]
        self.commands.append(self.on)
        return Response.of_json({"ison": self.on})

    def _status(self, _):
        return Response.of_json({"meters": [{"power": self.load if self.on else 0}]})


class PlusI4(SmartRelay):
    """Four push buttons."""

    MODEL = "SNSN-0024X"

    def __init__(self, rig, name):
        super().__init__(rig, name)
        self.web.pages = {"/": Response.of_json({})}

    def press(self, button):
        return self.call_back(f"Button{button}=true")
