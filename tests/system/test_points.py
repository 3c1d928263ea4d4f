"""The points of logic apps: what tools and other points do with them."""

import random
import time

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding

from sim.logic import App, Page, Type
from sim.points import Points, value_text
from sim.relay import Kind
from sim.wcom import Tag, Value

CONTROLLER_APP = "b3c99a29-8a48-4cd1-8236-475447509b44"
G2IO_APP = "ff302c25-6989-428a-8e10-e1052796185b"
DISPLAYS_APP = "383375b8-09c4-4b0e-8add-ace43cf7e2b6"
LOGICS_APP = "b999e320-d113-4907-9ba5-3da944334b15"
CORE_PORT = 115
SITE = {"network": "UUID(5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70)"}


def doubler(name="Plant", **members):
    """An app whose point "Out" is twice its point "In"."""
    app = App(name, **members)
    twice = app.add(Type.Math, {"Type": 2, "Input2": 2}).wire(Input1=app.input("DEC", "In"))
    app.output(twice.dec(), "Out", Unit="°C")
    return app


def start(rig, *apps, controller=None):
    controller = controller or rig.controller
    controller.trust(rig.tool.key.public)
    for app in apps:
        app.install(controller)
    return Points(controller.start())


def test_the_points_of_an_uploaded_app_are_listed_and_move(rig):
    points, app = start(rig), App()
    count = app.add(Type.Math, {"Input2": 1})
    count.wire(Input1=count.dec())
    block = app.output(count.dec(), "Passes", scope=5, Unit="n")
    app.output(app.input("BOOL", "Switch"), "Lamp")
    app.output(app.input("STRING", "Name"), "Sign")
    app.output(count.dec(), "Hidden", scope=3)
    app.upload(points.controller)

    listed = points.list()
    assert {path: (point["dir"], point["writable"]) for path, point in listed.items()} == {
        "Plant/Passes": (0, False), "Plant/Switch": (1, True), "Plant/Lamp": (0, False), "Plant/Name": (1, True),
        "Plant/Sign": (0, False)}
    assert (listed["Plant/Passes"]["id"], listed["Plant/Passes"]["unit"]) == (value_text(block.uuid), "n")
    points.controller.wait_until(lambda: points.list()["Plant/Passes"] != listed["Plant/Passes"], "a new value")

    for written, follower, value in ("Plant/Switch", "Plant/Lamp", True), ("Plant/Name", "Plant/Sign", "Öppet"):
        assert points.write(written, value) == 0
        points.wait(follower, value)

    assert app.call(points.controller, "Delete").code == 0
    assert points.list() == {}


def test_only_a_signed_write_by_a_key_with_the_right_sets_an_input(rig):
    reader = rig.cloud.add_tool()
    rig.controller.trust(reader.key.public)
    rig.controller.write_file("config.json", SITE | {"rights": f"{rig.tool.id}#LRW--;{reader.id}#LR---;"})
    points = start(rig, doubler())

    assert points.write("Plant/In", 18.5) == 0
    points.wait("Plant/Out", 37)
    assert points.write("Plant/Out", 1) == -6

    session = reader.session(rig.controller.id, points.session.channel_a, points.session.channel_b)
    assert session.call("write", {"id": points.id("Plant/In"), "value": value_text(1)}, signed=True).code == -123
    with pytest.raises(TimeoutError):
        points.write("Plant/In", 2, signed=False, timeout=2)
    assert points.list()["Plant/In"]["value"] == value_text(18.5)


def test_a_timed_write_returns_also_across_a_restart(rig):
    points, controller = start(rig, doubler()), rig.controller
    assert points.write("Plant/In", 20) == 0
    assert points.write("Plant/In", 25, 500) == 0
    points.wait("Plant/In", 20)

    assert points.write("Plant/In", 30, 15_000) == 0
    deadline = points.saved("Plant/In", lambda file: file["value"] == value_text(30))["timer_time"]
    controller.kill()
    controller.start()
    points.wait("Plant/Out", 60)
    points.wait("Plant/Out", 40)
    assert time.time() * 1000 >= deadline


def test_a_write_just_before_a_commit_or_a_stop_is_kept(rig):
    app = doubler()
    points = start(rig, app)
    for value, interrupt in (1, lambda: app.upload(rig.controller)), (2, rig.controller.restart):
        assert points.write("Plant/In", 9) == points.write("Plant/In", value) == 0
        interrupt()
        assert points.list()["Plant/In"]["value"] == value_text(value)


def test_a_watched_point_announces_its_value_on_the_relay(rig):
    rig.controller.write_file("config.json", SITE | {"name": "Cellar"})
    points = start(rig, doubler('The "hall"'))
    network = rig.controller.wait_online()
    rig.relay.wait_listener(network, CORE_PORT)
    peer = rig.relay.join(network)

    with pytest.raises(TimeoutError):
        points.session.call("Highspeed", timeout=0.1)  # It is never answered.
    assert points.write('The "hall"/In', 4) == 0
    update = {"name": 'Cellar@The "hall"/Out', "unit": "°C", "value": "8.0000"}
    peer.received.wait(lambda packet: packet.json == update, method="Update", port=CORE_PORT, kind=Kind.PUBLISH)


def test_a_logged_point_is_read_back(rig):
    points, began = start(rig, doubler()), int(time.time() * 1000)
    assert points.call("SetPoint", "Plant/Out", log_enabled=True, log_interval=200).code == 0

    def log(written):
        """Writes the input, and gives a slot that holds the result for good."""
        assert points.write("Plant/In", written) == 0
        return points.logged_slot("Plant/Out", 2 * written)

    first, second = log(1), log(2)
    rig.controller.restart()
    assert points.logged_value("Plant/Out", first + 199) == (first, Value(Tag.DOUBLE, 2))
    series = points.series("Plant/Out", began, second + 200, 200)
    assert (series[first], series[second], max(series)) == (2, 4, second)
    assert list(series.values()) == sorted(series.values())


def test_the_change_log_is_fetched_through_the_file_server(rig):
    points = start(rig, doubler())
    assert points.write("Plant/In", 1) == points.write("Plant/In", 2, 60_000) == 0

    log = rig.fetch(lambda: points.call("GetChangeLog", "Plant/In")).decode()
    assert [line.split(",")[1:] for line in log.split("\r\n")[:-1]] == [
        ["DOUBLE(0.0000)", "DOUBLE(1.0000)", str(rig.tool.id), "0"],
        ["DOUBLE(1.0000)", "DOUBLE(2.0000)", str(rig.tool.id), "60000"]]


@pytest.mark.parametrize("controllers", [1, 2])
def test_a_binding_drives_an_input_and_outlasts_a_restart(rig, controllers):
    if controllers == 1:
        here = there = start(rig, doubler("Source"), doubler("Target"))
    else:
        here, other = start(rig, doubler("Source")), rig.add_controller()
        other.write_file("config.json", {"network": value_text(rig.controller.wait_online())})
        there = start(rig, doubler("Target"), controller=other)

    here.bind("Source/Out", there.id("Target/In"))
    assert here.write("Source/In", 3) == 0
    there.wait("Target/Out", 12)
    assert there.write("Target/In", 1) == -6

    rig.controller.restart()
    assert here.write("Source/In", 5) == 0
    there.wait("Target/Out", 20)


def test_a_virtual_connection_pushes_to_another_app_and_outlasts_their_commits(rig):
    source, target = doubler("Source"), doubler("Target")
    points, controller = start(rig, source, target), rig.controller
    assert points.list()
    connection = {"src": f"{source.uuid}.Out", "dst": f"{target.uuid}.In"}
    assert controller.session("Virtual").call("connect", connection).code == 0

    for value, app in enumerate([source, target], 1):
        app.upload(controller)
        assert points.write("Source/In", value) == 0
        points.wait("Target/Out", 4 * value)


def test_an_inline_page_is_disabled_and_enabled_again(rig):
    page = Page("Page")
    step = page.add(Type.Math, persistent={"Input2": 1}).wire(Input1=page.input("DEC", "X", scope=0))
    page.output(step.dec(), "Y")
    app = App()
    block = app.inline(page).wire(PageEnable=app.input("BOOL", "Enable"), X=app.input("DEC", "In"))
    app.output(block.dec("Y"), "Out")
    app.output(block.bool("PageEnabled"), "Enabled")
    points = start(rig, app)

    for value in 10, 20:
        assert points.write("Plant/In", value) == points.write("Plant/Enable", True) == 0
        points.wait("Plant/Page/Y", value + 1)
        points.wait("Plant/Out", value + 1)
        assert points.write("Plant/Enable", False) == 0
        points.wait("Plant/Enabled", False)
        assert "Plant/Page/Y" not in points.list()

    settings = {"block": [{"uuid": str(block.uuid), "block": [{"uuid": str(step.uuid), "data": {"Input2": 5}}]}]}
    assert app.call(rig.controller, "WPD", data=settings) == (0, "OK")
    assert points.write("Plant/In", 30) == points.write("Plant/Enable", True) == 0
    points.wait("Plant/Out", 35)


@pytest.mark.parametrize("seed", range(3))
def test_services_are_disabled_and_enabled_in_any_order_while_apps_run(rig, seed):
    source, target = doubler("Source", display={"list": [1]}), doubler("Target")
    page = Page("Page")
    page.output(page.input("DEC", "X"), "Y")
    target.inline(page).wire(X=target.constant(1))
    points, controller = start(rig, source, target), rig.controller
    services = controller.session("Services")
    points.bind("Source/Out", points.id("Target/In"), value_text(source.uuid))  # The second one is searched for.
    assert points.call("SetPoint", "Source/Out", log_enabled=True, log_interval=100).code == 0
    connection = {"src": f"{target.uuid}.Out", "dst": f"{source.uuid}.Missing"}
    assert controller.session("Virtual").call("connect", connection).code == 0

    enabled = dict.fromkeys([CONTROLLER_APP, G2IO_APP, DISPLAYS_APP, LOGICS_APP], True)

    def switch(app, on):
        assert services.call("enable" if on else "disable", {"id": app}).code == 0
        enabled[app] = on
        for _ in range(3):  # Each answer takes a rotation.
            services.call("list")

    for app in random.Random(seed).choices(list(enabled), k=60):
        switch(app, not enabled[app])

    # A block gets its point only while G2IO runs, so the engine starts last.
    switch(LOGICS_APP, False)
    for app in enabled:
        switch(app, True)
    assert points.write("Source/In", 3) == 0
    points.wait("Target/Out", 12)
    pages = controller.session("Displays", points.session.channel_b).call("GetList").data["apps"]
    assert [page["path"] for page in pages] == ["Source"]
    assert "Failed to stop" not in controller.output


def test_running_apps_publish_their_points_again_when_g2io_comes_back(rig):
    points, services = start(rig, doubler()), rig.controller.session("Services")
    assert points.write("Plant/In", 1) == 0
    assert services.call("disable", {"id": G2IO_APP}).code == 0
    rig.controller.wait_output("G2IOQmod_Stop();")
    assert services.call("enable", {"id": G2IO_APP}).code == 0
    points.wait("Plant/Out", 2)
    assert points.write("Plant/In", 2) == 0
    points.wait("Plant/Out", 4)


def test_a_write_signed_with_the_digest_info_gets_no_answer(rig):
    points = start(rig, doubler())
    standard = rig.tool.key.rsa
    rig.tool.key.sign = lambda data: standard.sign(data, padding.PKCS1v15(), hashes.SHA256())
    before = len(rig.controller.output)
    with pytest.raises(TimeoutError):
        points.write("Plant/In", 2, timeout=2)
    printed = rig.controller.output[before:]
    assert f"Verifying signature with {rig.tool.id}" in printed and 'Method: "write"' in printed
    assert points.list()["Plant/In"]["value"] != value_text(2)
