"""A schedule block, edited by a tool over the relay."""

from datetime import date, timedelta
from uuid import uuid4

from sim.logic import App, Type
from sim.points import Points
from sim.relay import Kind
from sim.support import wait_for

SCHEDULE_PORT = 12
SCHEDULE = "5c4ed000-0000-4000-8000-000000000001"
SITE = {"network": "UUID(5e1f0c2a-7b3d-4e8f-9a10-2b3c4d5e6f70)"}
TITLE = 'Öppet "hus"\t\\ 1/2'


def running_item(output):
    """An item that began some days ago and goes on for some more."""
    today = date.today()
    return {"uuid": str(uuid4()), "title": TITLE, "description": "Two\nlines",
            "startDate": str(today - timedelta(days=3)), "endDate": str(today + timedelta(days=3)),
            "holidays": "ignore", "priority": 0, "outputs": [output], "value": {"enabled": False, "value": 0},
            "excludes": {"range": [], "event": []},
            "repeat": {"type": "once", "time": {"start": "08:00:00", "end": "17:00:00"}}}


def join(rig, network):
    """A tool in the network of the controller, and its calls to the schedule there."""
    tool = rig.relay.join(network)

    def ask(method, **request):
        device = rig.relay.wait_listener(network, SCHEDULE_PORT)
        return tool.request(device, SCHEDULE_PORT, method, {"version": 1, "uuid": SCHEDULE, **request}).json

    return tool, ask


def start_hall(rig):
    """A controller online with an app whose schedule "Hall" drives one output, "Active"."""
    app = App("Plant")
    app.output(app.add(Type.ScheduleV2, {"UUID": SCHEDULE, "Name": "Hall"}).bool("Active"), "Active")
    rig.controller.write_file("config.json", SITE)
    controller = app.install(rig.controller).start()
    return controller, controller.wait_online()


def test_an_item_set_over_the_relay_switches_the_outputs_and_survives_a_restart(rig):
    app = App("Plant")
    block = app.add(Type.ScheduleV2, {"UUID": SCHEDULE, "Name": "Hall", "Output1": "Pump", "Output2": "Fläkt"})
    for port in "Active", "Output1", "Output2":
        app.output(block.bool(port), port)
    app.output(block.dec("TimeToEnd"), "TimeToEnd")
    app.output(block.string("NextTitle"), "NextTitle")
    rig.controller.write_file("config.json", SITE)
    controller = app.install(rig.controller).start()
    points, network = Points(controller), controller.wait_online()
    tool, ask = join(rig, network)

    def wait_outputs(**values):
        for port, value in values.items():
            points.wait(f"Plant/{port}", value)

    wait_outputs(TimeToEnd=-1, Active=False, Output2=False)
    assert ask("GetList") == {"success": 0, "list": [{"uuid": SCHEDULE, "name": "Plant/Hall"}]}

    item = running_item("Fläkt")
    assert ask("SetItem", data=item) == {"success": 1}
    assert tool.received.wait(kind=Kind.PUBLISH, port=SCHEDULE_PORT, method="ItemEvent").json == {
        "schedule": SCHEDULE, "uuid": item["uuid"], "event": "added", "data": item}
    wait_outputs(Active=True, Output2=True, Output1=False, NextTitle=TITLE)

    # The restart follows at once, so this edit need not have met the schedule's next second.
    item["outputs"] = ["Pump"]
    assert ask("SetItem", data=item) == {"success": 0}
    controller.restart()
    wait_outputs(Output1=True, Output2=False, Active=True)
    assert ask("GetSchedule", includeItems=True)["data"]["items"] == [item]

    assert ask("DeleteItem", data={"uuid": item["uuid"]}) == {"success": 0}
    wait_outputs(Active=False, Output1=False, TimeToEnd=-1)
    log = controller.read_text(f"wSchedules/{SCHEDULE}.events")
    assert [line.split(",")[2] for line in log.split()] == ["itemAdded", "itemEdited", "itemDeleted"]


def test_the_events_of_an_item_show_excluded_occurrences_but_never_the_days_of_an_excluded_range(rig):
    controller, network = start_hall(rig)
    _, ask = join(rig, network)
    item = running_item("Pump") | {
        "startDate": "2030-01-01", "endDate": "2030-02-01",
        "excludes": {"range": [{"start": "2030-01-03", "end": "2030-01-05"}],
                     "event": [{"start": "2030-01-06 08:00:00"}]},
        "repeat": {"type": "week", "every": 1, "days": ["all"], "time": [{"start": "08:00:00", "end": "09:00:00"}],
                   "range": []}}

    wait_for(lambda: ask("GetList")["list"], "the schedule to open")
    assert ask("SetItem", data=item) == {"success": 1}
    span = {"uuid": item["uuid"], "start": "2030-01-01", "end": "2030-01-08"}
    listed = ask("GetEvents", data=span)["list"]
    assert [(event["start"][:10], event.get("excluded", False)) for event in listed] == [
        ("2030-01-01", False), ("2030-01-02", False), ("2030-01-05", False), ("2030-01-06", True),
        ("2030-01-07", False)]
    assert ask("GetEvents", data=span | {"includeExcluded": False})["list"] == [
        event for event in listed if "excluded" not in event]
