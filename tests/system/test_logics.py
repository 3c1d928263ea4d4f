"""Editing logic apps from a tool."""

from uuid import uuid4

from sim import logic
from sim.logic import App, Type
from sim.points import Points, value_text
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


def test_settings_and_stored_values_survive_a_commit_and_a_restart(rig):
    app = App()
    scale = app.add(Type.Math, {"Type": 2}, persistent={"Input2": 2}).wire(Input1=app.input("DEC", "In"))
    app.output(scale.dec(), "Out")
    memory = app.add(Type.Memory).wire(Value=scale.dec())
    app.output(memory.dec("Value"), "Held")
    rig.controller.trust(rig.tool.key.public)
    controller = rig.controller.start()
    app.upload(controller)
    points = Points(controller)

    settings = {"block": [{"uuid": str(scale.uuid), "data": {"Input2": 10}}]}
    assert points.write("Plant/In", 1) == 0
    points.wait("Plant/Out", 2)
    assert app.call(controller, "WPD", data=settings) == (0, "OK")
    for value in 2, 3:  # The second value comes within the storage interval: only the commit writes it.
        assert points.write("Plant/In", value) == 0
        points.wait("Plant/Held", 10 * value)

    memory.json["input"] = []
    app.output(memory.dec("Value"), "Kept")
    app.upload(controller)
    points.wait("Plant/Kept", 30)

    controller.restart()
    assert app.call(controller, "RPD") == (0, settings)
    assert points.write("Plant/In", 4) == 0
    points.wait("Plant/Out", 40)
    assert points.list()["Plant/Kept"]["value"] == value_text(30)


def test_faults_in_a_document_cost_neither_the_running_app_nor_its_files(rig):
    app = App()
    wanted = app.input("DEC", "In")
    app.add(605)
    miswired = app.add(Type.Math, {"Input1": 1}).wire(Input1=wanted.block.dec("Nothing"), Input2=wanted, Input3=wanted)
    app.output(miswired.dec(), "Out")
    overflow = app.add(Type.Math, {"Type": 2, "Input1": 1e300, "Input2": 1e300}).dec()
    undefined = app.add(Type.Math, {"Type": 1}).wire(Input1=overflow, Input2=overflow)
    app.output(undefined.dec(), "Undefined")
    app.output(undefined.bool("Error"), "Error")
    rig.controller.trust(rig.tool.key.public)
    rig.controller.write_file("Logics/apps/torn.wlogic", '{"version": 4, "fi')
    controller = app.install(rig.controller).start()
    points = Points(controller)

    points.wait("Plant/Error", True)
    for message in ('Failed to initiate wLogicApp "Logics/apps/torn.wlogic", errorcode: -1',
                    "Failed to load block type #605 as blockID #2",
                    'output "Nothing" from block #1 to input "Input1" of block #3 (GetOutput returned False)',
                    'output "Value" from block #1 to input "Input3" of block #3 (GetInput returned False)'):
        controller.wait_output(message)

    for value, broken in enumerate([{"version": 5}, {"file": {}}, {"hash": None}], 1):
        assert app.call(controller, "SetFileData", file=app.document | broken).code == 0
        assert app.call(controller, "Commit") == (-4, "Failed to commit .save file!")
        assert points.write("Plant/In", value) == 0
        points.wait("Plant/Out", value + 1)
    assert controller.read_json(app.path) == app.document
    assert side_files(controller, app) == [".save", ".wlogic"]
    assert controller.read_text("Logics/apps/torn.wlogic") == '{"version": 4, "fi'

    # Blocks that cannot be made do not refuse a version: it is committed, and runs without them.
    with_bad_blocks = app.document
    with_bad_blocks["file"]["block"] += [7, {"id": 90, "type": 605, "uuid": str(uuid4())}]
    assert app.call(controller, "SetFileData", file=with_bad_blocks).code == 0
    assert app.call(controller, "Commit") == (0, "OK")
    controller.wait_output("Failed to load block type #605 as blockID #90")
    assert points.write("Plant/In", 9) == 0
    points.wait("Plant/Out", 10)


def test_a_copy_sent_under_a_new_uuid_runs_and_goes_under_that_uuid(rig):
    app, copy = App(), App()
    app.output(app.input("DEC", "In"), "Out")
    rig.controller.trust(rig.tool.key.public)
    controller = rig.controller.start()
    app.upload(controller)
    original = controller.read_json(app.path)
    editor = logic.editor(controller)

    # A tool copies an app by sending what it read of it under a new uuid.
    assert copy.call(controller, "SetFileData", file=app.call(controller, "GetFileData").data) == (
        1, "App created on disk")
    assert controller.read_json(copy.path)["file"]["uuid"] == str(copy.uuid)
    for engine in editor, logic.editor(controller.restart()):
        assert [listed["uuid"] for listed in engine.call("GetOverviewData").data["apps"]] in (
            [str(app.uuid), str(copy.uuid)], [str(copy.uuid), str(app.uuid)])
    assert copy.call(controller, "GetFileData").code == 0

    assert copy.call(controller, "Delete") == (0, "OK")
    assert app.call(controller, "GetFileData") == (0, original)
    points = Points(controller)
    assert points.write("Plant/In", 5) == 0
    points.wait("Plant/Out", 5)
    assert logic.editor(controller.restart()).call("GetOverviewData").data["apps"] == [
        {"uuid": str(app.uuid), "name": "Plant", "description": "", "hash": original["hash"]}]
