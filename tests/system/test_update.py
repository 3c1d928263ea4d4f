"""The self-update, under the supervisor."""

import pytest

NEW_BUILD = 132270


def test_a_new_build_replaces_the_program_and_runs(rig):
    # It leaves its arguments behind, which the old program would never do.
    build = b'#!/bin/sh\necho "$@" > new-build.tmp && mv new-build.tmp new-build\n' + 3000 * b"# Many packets long.\n"
    rig.downloads.publish(NEW_BUILD, build)
    daemon = rig.controller.start("daemon")

    assert daemon.wait_until(lambda: daemon.read_text("new-build"), "the new build to run") == "daemon\n"
    daemon.wait_exit()
    assert "Rebooting now (Software update)..." in daemon.read_text("daemon.log")
    assert daemon.program.read_bytes() == build
    assert not (daemon.tmp / "update.bin").exists()


@pytest.mark.parametrize("fault", [{"md5": 32 * "0"}, {"cut_at": 30_000}], ids=["wrong hash", "cut download"])
def test_a_spoilt_download_leaves_the_old_program(rig, fault):
    rig.downloads.publish(NEW_BUILD, 60_000 * b"x", **fault)
    rig.controller.write_file("apps/80e122a8-9a80-419f-925b-37e23ce5cf04/config.json",
                              {"version": 1, "enabled": True, "app": {"interval": 8}})
    daemon = rig.controller.start("daemon")
    worker, program = daemon.worker, daemon.program.stat()

    # Once it asks for the list again, it is done with that download.
    daemon.wait_until(lambda: len(rig.downloads.requests.matching(query="json=true")) == 2, "a second list")
    assert not (daemon.tmp / "update.bin").exists()
    rig.downloads.stop()

    fetched = [request.path.rpartition("/")[2] for request in rig.downloads.requests]
    assert f"{NEW_BUILD}.bin" in fetched and (f"{NEW_BUILD}.bin.hash" in fetched) == ("md5" in fault)
    assert (daemon.program.stat().st_ino, daemon.program.stat().st_mtime) == (program.st_ino, program.st_mtime)
    assert daemon.worker == worker and daemon.session("Services").call("list").code == 0
