"""An alarm of a logic app, as tools and users meet it."""

from uuid import UUID

import pytest

from sim.logic import App, Type
from sim.points import Points, value_text

ALARMS_APP = "a6b2a493-b0b3-4978-9f78-3de1417c857d"
ALARMS_PORT = 97
NETWORK = "5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70"
EVERYONE = UUID(int=0)
JANITOR = UUID("11111111-2222-4333-8444-555555555555")
TITLE = 'Frysvakt "öst"\t\\1'


class Plant:
    """A controller with one alarm, whose condition is the point "Frost". `way` is how the tool reaches it."""

    def __init__(self, rig, way):
        app = App("Plant")
        block = app.add(Type.Alarm, {"Title": TITLE, "Description": "Rad 1\nRad 2"})
        block.wire(State=app.input("BOOL", "Frost"))
        app.output(block.bool("Active"), "Active")

        self.rig, self.way, self.id = rig, way, str(block.uuid)
        self.controller = app.install(rig.controller)
        self.controller.trust(rig.tool.key.public)
        self.controller.write_file("config.json", {"network": f"UUID({NETWORK})", "area": "Skolan", "name": "Källare",
                                                   "rights": f"{EVERYONE}#LRWCD;{JANITOR}#L----;"})
        self.peer = rig.relay.join(NETWORK)
        self.start()

    def start(self):
        self.points = Points(self.controller.start())
        self.rig.relay.wait_listener(NETWORK, ALARMS_PORT)
        # By now the controller has a session with the auth service, which carries its notifications.
        self.controller.wait_until(lambda: self.rig.cloud.auth.deposits, "the auth service's session")

    def call(self, method, **request):
        """The code and the data of the answer."""
        request["version"] = 1
        if self.way == "cloud":
            return self.controller.session("Alarms").call(method, request)
        device = self.rig.relay.wait_listener(NETWORK, ALARMS_PORT)
        answer = self.peer.request(device, ALARMS_PORT, method, request).json
        return answer["success"], answer

    def command(self, method):
        return self.call(method, uuid=self.id)[0]

    def wait_flags(self, *wanted):
        def flags():
            alarms = self.call("GetList")[1]["list"]
            return [{flag for flag, value in alarm.items() if value is True} for alarm in alarms]

        self.controller.wait_until(lambda: flags() == [set(wanted)], f"an alarm that is {wanted}")

    def wait_notification(self, ending):
        for user in EVERYONE, JANITOR:
            self.rig.cloud.auth.notifications.wait(recipient=user, title=f"Skolan/Källare: {TITLE} {ending}",
                                                   text="Rad 1\nRad 2")

    def enable_service(self, enabled):
        services = self.controller.session("Services")
        assert services.call("enable" if enabled else "disable", {"id": ALARMS_APP}).code == 0


@pytest.mark.parametrize("way", ["cloud", "relay"])
def test_an_alarm_is_raised_signed_and_blocked_and_survives_restarts(rig, way):
    plant = Plant(rig, way)
    assert plant.command("Sign") == 2

    assert plant.points.write("Plant/Frost", True) == 0
    plant.wait_notification("larmar!")
    plant.points.saved("Plant/Frost", lambda file: file["value"] == value_text(True))
    rig.tool.received.wait(method="Update", json={"uuid": plant.id, "function": "ALARMING"})
    assert plant.call("GetList")[1]["list"] == [{
        "uuid": plant.id, "path": "Plant", "title": TITLE, "description": "Rad 1\nRad 2", "active": True, "state": True,
        "signed": False, "blocked": False}]

    assert plant.points.write("Plant/Frost", False) == 0
    plant.wait_notification("har återgått från larm.")
    plant.points.saved("Plant/Frost", lambda file: file["value"] == value_text(False))
    plant.controller.stop()
    plant.start()
    plant.wait_flags("active")

    assert plant.command("Sign") == 0
    plant.wait_flags()
    plant.points.wait("Plant/Active", False)

    assert plant.command("Block") == 0
    plant.controller.kill()
    plant.start()
    assert plant.points.write("Plant/Frost", True) == 0
    plant.wait_flags("blocked", "state")
    assert plant.command("Unblock") == 0
    plant.wait_flags("active", "state")


def test_the_service_is_disabled_and_enabled_under_a_running_block(rig):
    plant = Plant(rig, "relay")
    plant.enable_service(False)
    plant.controller.wait_output("wAlarms_Dispose();")
    device = rig.relay.wait_listener(NETWORK, ALARMS_PORT)
    plant.peer.send(device, ALARMS_PORT, "Block", {"version": 1, "uuid": plant.id})

    assert plant.points.write("Plant/Frost", True) == 0
    plant.points.wait("Plant/Active", True)
    plant.wait_notification("larmar!")

    plant.enable_service(True)
    plant.controller.wait_output("is registered.", count=2)
    plant.wait_flags("active", "state")
    assert plant.command("Sign") == 0
    plant.wait_notification("har kvitterats.")
