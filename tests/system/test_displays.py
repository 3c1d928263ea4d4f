"""Pages that a display tool fetches through the file server."""

import json

from sim.logic import App
from sim.wcom import ui8


def fetch(rig, controller, method, request=None):
    displays = controller.session("Displays", ui8(1))
    return json.loads(rig.fetch(lambda: displays.call(method, request)))


def test_the_page_of_a_logic_app_is_listed_and_fetched_as_it_is_now(rig):
    app = App("Hall", display={"list": [{"text": "First"}]})
    app.constant(1)
    controller = app.install(rig.controller).start()
    displays, request = controller.session("Displays", ui8(1)), {"uuid": str(app.uuid)}

    def listed():
        return [(page["uuid"], page["path"]) for page in displays.call("GetList").data["apps"]]

    assert controller.wait_until(listed, "the page") == [(str(app.uuid), "Hall")]
    assert fetch(rig, controller, "GetDisplay", request)["list"] == [{"text": "First"}]
    assert not (controller.tmp / f"{app.uuid}.json").exists()

    app.members["display"] = {"list": [{"text": "Second"}]}
    app.upload(controller)
    controller.wait_until(listed, "the new page")
    assert fetch(rig, controller, "GetDisplay", request)["list"] == [{"text": "Second"}]


def test_the_start_page_is_set_and_fetched(rig, controller):
    displays = controller.session("Displays", ui8(1))
    code, data = displays.call("GetStartpage")
    assert (code, data["fileData"]["network"]) == (3, controller.read_json("config.json")["network"])

    page = data["fileData"] | {"list": [{"text": f"Rum {number}, öst"} for number in range(300)]}
    assert displays.call("SetStartpage", {"file": page}) == (0, {"version": 1})
    assert fetch(rig, controller, "GetStartpage") == page
    assert rig.cloud.files.uploads[0].write_key.hex() not in controller.output

    # After a restart the server is found to have it already.
    assert fetch(rig, controller.restart(), "GetStartpage") == page
    assert len(rig.file_web.requests.matching(method="PUT")) == 1
