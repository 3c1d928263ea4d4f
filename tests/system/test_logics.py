"""Editing logic apps from a tool."""

from sim import logic
from sim.logic import App, Type
from sim.wcom.link import MAX_PAYLOAD


def side_files(controller, app):
    """The last suffix of each file that belongs to the app."""
    return sorted(path.suffix for path in (controller.folder / "Logics/apps").glob(f"{app.uuid}*"))


def test_a_tool_uploads_reads_changes_and_deletes_a_big_app(controller):
    app, editor = App("Pannrum öst", description="Heating"), logic.editor(controller)
    total = app.constant(1)
    for _ in range(60):
        total = app.add(Type.Math, {"Input2": 1}).wire(Input1=total).dec()
    first = app.document
    assert len(str(first)) > 3 * MAX_PAYLOAD

    assert app.call(controller, "SetFileData", file=first) == (1, "App created on disk")
    assert app.call(controller, "GetFileData") == (0, first)
    assert controller.read_json(app.path) == first

    app.name = "Pannrum väst"
    assert app.call(controller, "SetFileData", file=app.document) == (0, "App saved to disk")
    assert app.call(controller, "GetFileData") == (0, app.document)
    assert controller.read_json(app.path) == first
    assert app.call(controller, "Commit") == (0, "OK")
    assert controller.read_json(app.path) == app.document
    assert side_files(controller, app) == [".commit", ".wlogic"]

    listed = {"uuid": str(app.uuid), "name": app.name, "description": "Heating", "hash": first["hash"]}
    assert editor.call("GetOverviewData") == (0, {"apps": [listed]})
    assert logic.editor(controller.restart()).call("GetOverviewData") == (0, {"apps": [listed]})

    assert app.call(controller, "Delete") == (0, "OK")
    assert app.call(controller, "GetFileData") == (-3, "Failed to find app!")
    assert side_files(controller, app) == [".commit", ".delete"]
    assert logic.editor(controller.restart()).call("GetOverviewData") == (0, {"apps": []})
