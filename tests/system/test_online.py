"""The controller with its cloud and its relay, and without them."""

import time
from uuid import UUID

CONTROLLER_APP = "b3c99a29-8a48-4cd1-8236-475447509b44"
UPDATER_APP = "80e122a8-9a80-419f-925b-37e23ce5cf04"
NETWORK = UUID("5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70")
RIGHTS = "70010000-0000-4000-8000-000000000001#LR---;"
SETTINGS = {"network": f"UUID({NETWORK})", "name": "Pannrum öst", "area": "Cellar", "rights": RIGHTS}
CORE_PORT = 115


def test_the_heartbeat_leads_to_an_upload_of_the_central_data(rig):
    rig.controller.write_file("config.json", SETTINGS)
    started = time.monotonic()
    controller = rig.controller.start()
    central = rig.cloud.central

    heartbeat = central.session.received.wait(method="Heartbeat", source=controller.id)
    assert time.monotonic() - started >= 10
    central.session.received.wait(method="Data", source=controller.id)
    assert heartbeat.body == b"\1\1" + central.digests[controller.id]
    assert list(central.data[controller.id].items()) == [
        ("version", 1), ("device", "a3d1e733-06cb-4741-8570-15393e262402"), *SETTINGS.items(), ("firmware", 132269),
        ("boot", 0), ("localIPs", ""), ("publicIP", 0)]


def test_a_tool_discovers_it_and_its_services(rig):
    rig.controller.write_file("config.json", SETTINGS)
    found = rig.tool.discover(rig.controller.start().id)
    assert (found.name, found.area) == ("Pannrum öst", "Cellar")
    assert UUID("d811ca06-3763-471f-8145-76581cae2e25") in [session[0] for session in found.sessions]


def test_a_tool_lists_disables_and_enables_apps(controller):
    services = controller.session("Services")
    assert services.call("list").data[0] == {"id": CONTROLLER_APP, "name": "OrvaController", "icon": "5881095",
                                             "enabled": True}
    apps = services.call("list")
    assert services.call("disable", {"id": CONTROLLER_APP}) == (0, {"id": CONTROLLER_APP, "enabled": False})
    assert services.call("enable", {"id": CONTROLLER_APP}) == (0, {"id": CONTROLLER_APP, "enabled": True})
    controller.wait_output("UpdaterQmod_Initialize: 1")
    assert services.call("list") == apps

    assert services.call("disable", {"id": CONTROLLER_APP}).code == 0
    services = controller.restart().session("Services")
    assert [(app["id"], app["enabled"]) for app in services.call("list").data] == [(CONTROLLER_APP, False)]


def test_a_tool_reads_the_settings_of_an_app_that_takes_no_new_ones(rig):
    stored = {"notes": 200 * "Enough text for several frames. "}
    rig.controller.write_file(f"apps/{CONTROLLER_APP}/config.json", {"version": 1, "enabled": True, "app": stored})
    app = rig.controller.start().session(UUID(CONTROLLER_APP))
    assert app.call("write_config", {"config": {"other": stored}}).code == -4
    assert app.call("write_config").code == -3
    assert app.call("read_config") == (0, {"id": CONTROLLER_APP, "config": stored})


def test_settings_that_a_tool_writes_outlast_a_restart(controller):
    app = controller.session(UUID(UPDATER_APP))
    config = app.call("read_config").data["config"] | {"url": "https://download.orva.test/elsewhere"}
    assert app.call("write_config", {"config": config}) == (0, {"id": UPDATER_APP, "config": config})
    assert app.call("write_config", {"config": config}).code == -4
    assert controller.restart().session(UUID(UPDATER_APP)).call("read_config").data["config"] == config


def test_it_finds_cloud_and_relay_by_name(rig):
    rig.controller.services = rig.named_services()
    network = rig.controller.start().wait_online()
    rig.relay.wait_listener(network, CORE_PORT)


def test_it_comes_back_after_cloud_and_relay_restart(rig, controller):
    network = controller.wait_online()
    rig.relay.wait_listener(network, CORE_PORT)
    for server in rig.cloud, rig.relay:
        server.stop()
    assert not rig.cloud.is_online(controller.id) and not rig.relay.listeners(network, CORE_PORT)

    for server in rig.cloud, rig.relay:
        server.start()
    assert controller.session("Services").call("list").code == 0
    rig.relay.wait_listener(network, CORE_PORT)


def test_it_runs_on_without_any_server_and_joins_them_when_they_come(rig):
    servers = rig.cloud, rig.relay, rig.downloads, rig.time_server
    for server in servers:
        server.stop()
    controller = rig.controller.start()
    controller.wait_output("Checking for OTA updates...")  # After 30 s.

    for server in servers:
        server.start()
    assert controller.session("Services").call("list").code == 0
    rig.relay.wait_listener(controller.wait_online(), CORE_PORT)
