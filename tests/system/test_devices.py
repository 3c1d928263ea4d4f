"""Virtual devices, and the smart relays and MicroNet devices that are published as such."""

import os
from uuid import uuid4

from sim.logic import App, Type
from sim.micronet import MicroNetDevice
from sim.smartrelay import PlugS, PlusI4

CONTROLLER_APP = "b3c99a29-8a48-4cd1-8236-475447509b44"
MICRONET_APP = "6d6f90ce-ba4c-4431-8d40-97641758cfe9"


def points(controller, device_id):
    """The points of a virtual device, by name; none while there is no such device."""
    devices = controller.session("Virtual").call("list").data
    return {point["name"]: point for device in devices if device["id"] == device_id for point in device["points"]}


def wait_value(controller, device_id, name, value):
    controller.wait_until(lambda: points(controller, device_id).get(name, {}).get("value") == value, f"{name} {value}")


def connect(controller, source, target):
    assert controller.session("Virtual").call("connect", {"src": source, "dst": target}) == (0, {})


def restart_app(controller, app, stopped):
    """Disables the app, waits for the text that tells of its stop, and enables it."""
    services, seen = controller.session("Services"), controller.output.count(stopped)
    assert services.call("disable", {"id": app}).code == 0
    controller.wait_output(stopped, seen + 1)
    assert services.call("enable", {"id": app}).code == 0


def test_logic_apps_are_created_connected_saved_and_loaded_again(controller):
    source, sink = App("Source"), App("Sink")
    source.output(source.constant(21), "Out")
    sink.output(sink.add(Type.Math, {"Input2": 1}).wire(Input1=sink.input("DEC", "In")).dec(), "Sum")
    controller.wait_output("LogicsQmod_Initialize: 0")
    for app in source, sink:
        request = {"type": "process", "model": "Logics", "data": app.document}
        code, device = controller.session("Virtual").call("create", request)
        assert (code, device["id"], device["name"]) == (0, str(app.uuid), app.name)

    wait_value(controller, str(sink.uuid), "Sum", "DOUBLE(1.0000)")
    connect(controller, f"{sink.uuid}.In", f"{source.uuid}.Out")
    wait_value(controller, str(sink.uuid), "Sum", "DOUBLE(22.0000)")

    controller.restart()
    wait_value(controller, str(sink.uuid), "In", "DOUBLE(21.0000)")
    assert controller.read_json(f"virtual/{sink.uuid}.json")["connections"] == [f"In>{source.uuid}.Out"]


def test_a_button_switches_a_plug_whatever_is_restarted(rig):
    plug = PlugS(rig, "Lamp")
    with MicroNetDevice(rig.controller) as node:
        controller, button = rig.controller.start(), node.add(writable=False)
        lamp = plug.create(controller)["id"]
        node.bind()
        node.report(button, False)
        wait_value(controller, node.virtual_id, "Output", "BOOL(False)")
        connect(controller, f"{node.virtual_id}.Output", f"{lamp}.Output")

        def switch_on_and_off():
            controller.wait_until(lambda: points(controller, node.virtual_id), "the button to be published")
            for on, power in (True, "DOUBLE(12.5000)"), (False, "DOUBLE(0.0000)"):
                node.report(button, on)
                wait_value(controller, lamp, "Power", power)
                assert plug.on == on

        switch_on_and_off()
        assert controller.read_json(f"virtual/{node.virtual_id}.json")["connections"] == [f"Output>{lamp}.Output"]

        restart_app(controller, CONTROLLER_APP, "Shelly2_PlugS_Dispose")
        controller.wait_output("Shelly2Server_InitializeGlobal: 0", 2)
        switch_on_and_off()

        restart_app(controller, MICRONET_APP, "MicroNetQmod_Stop();")
        assert node.bind()
        switch_on_and_off()

        controller.restart()
        assert node.bind()
        switch_on_and_off()


def test_relays_of_each_model_are_created_call_back_and_are_deleted(rig, controller):
    plug, panel, dead = PlugS(rig, "Lamp"), PlusI4(rig, "Hall"), PlugS(rig, "Dead")
    dead.web.stop()
    assert panel.press(1) == 400
    _, lamp, hall = (relay.create(controller) for relay in (dead, plug, panel))
    assert [(point["name"], point["direction"], point["type"]) for point in lamp["points"] + hall["points"]] == [
        ("Output", 0, 9), ("On", 0, 9), ("Off", 0, 9), ("Power", 1, 11), *((f"Button{n}", 1, 9) for n in (1, 2, 3, 4))]
    assert controller.read_json(f"Shelly/devices/{hall['id']}.json") == {
        "name": "Hall", "ip": panel.address, "type": "SNSN-0024X", "id": hall["id"]}

    controller.restart()
    assert (panel.press(1), plug.call_back("state=on", name=lamp["id"])) == (200, 200)
    plug.on = True
    wait_value(controller, lamp["id"], "Power", "DOUBLE(12.5000)")
    connect(controller, f"{lamp['id']}.Output", f"{hall['id']}.Button1")
    plug.commands.wait(lambda on: not on)
    dead.web.start()
    dead.web.requests.wait(path="/status")

    assert [relay.delete(controller) for relay in (dead, plug, panel)] == [(0, {})] * 3
    assert panel.press(1) == 400
    assert controller.restart().session("Virtual").call("list") == (0, [])


def test_a_micronet_device_binds_is_driven_and_is_known_again(rig, controller):
    controller.wait_output("MicroNetQmod_Start();")  # The port is not there yet.
    with MicroNetDevice(controller) as node:
        assert not node.bind() and node.network == controller.wait_online()
        relay = node.add(writable=True)
        node.report(relay, True)
        controller.wait_until(lambda: relay.copy, "the controller to take the relay as it finds it")

        # A relay's own points will do as a source that is false.
        source = PlusI4(rig, "Hall").create(controller)["id"]
        connect(controller, f"{node.virtual_id}.Output", f"{source}.Button1")
        controller.wait_until(lambda: not relay.value, "the relay to be switched off")

        os.write(node.port.fileno(), bytes.fromhex("ff0020") + bytes(range(256)))
        node.port.unplug()
        node.plug()
        relay.value = True
        assert node.bind()
        node.report(relay, True)
        controller.wait_until(lambda: not relay.value, "the relay to be switched off on the new line")

        controller.stop()
        relay.copy = None
        controller.start()
        controller.wait_until(lambda: relay.copy is False, "the stored value, without a new bind")
        assert controller.read_json(f"MicroNet/UUID({node.id}).json")["peripherals"] == [
            {"id": str(relay.id), "local": "BOOL(False)", "remote": "BOOL(False)"}]


def test_a_relay_takes_its_id_from_data_and_ignores_one_beside_it(rig, controller):
    address = PlugS(rig, "Lamp").address
    virtual, given, beside = controller.session("Virtual"), str(uuid4()), str(uuid4())
    code, lamp = virtual.call("create", {"model": "SHPLG-S", "id": beside,
                                         "data": {"name": "Lamp", "ip": address, "id": given}})
    assert (code, lamp["id"]) == (0, given)
    code, hall = virtual.call("create", {"model": "SHPLG-S", "id": beside, "data": {"name": "Hall", "ip": address}})
    assert code == 0 and hall["id"] not in (given, beside)
    assert virtual.call("delete", {"model": "SHPLG-S", "id": beside}).code == -5
    deleted = [virtual.call("delete", {"model": "SHPLG-S", "id": device["id"]}) for device in (lamp, hall)]
    assert deleted == [(0, {})] * 2
