"""The self-update."""

import gzip
import json
import subprocess
import time
from uuid import UUID

import pytest

UPDATER_APP = "80e122a8-9a80-419f-925b-37e23ce5cf04"
NEW_BUILD = 132270
DOWNLOAD_PATIENCE = 180


LAUNCHER = """
#include <unistd.h>
int main(int argc, char **argv)
{
    char *line[argc + 4];
    line[0] = "sh";
    line[1] = "-c";
    line[2] = SCRIPT;
    for (int i = 0; i < argc; i++)
        line[3 + i] = argv[i];
    line[argc + 3] = 0;
    execv("/bin/sh", line);
    return 1;
}
"""


def launcher(script, folder):
    """A program of this machine that runs the given shell script with its own path and arguments."""
    source = folder / "launcher"
    subprocess.run(["cc", "-x", "c", "-o", source, f"-DSCRIPT={json.dumps(script)}", "-"],
                   input=LAUNCHER, text=True, check=True)
    return source.read_bytes()


def packed(program, folder):
    """A program of this machine that unpacks the given one over itself and runs it. With its sanitizers, the program
    is too big to fetch as it is, and the updater takes nothing but a program."""
    payload = gzip.compress(program, compresslevel=3)
    unpack = f'tail -c {len(payload)} "$0" | gunzip >unpacked && chmod +x unpacked && mv unpacked "$0"'
    unpack += ' && exec "$0" "$@"'
    return launcher(unpack + "; exit 1", folder) + payload


def test_the_new_build_takes_over_the_running_controller(rig, tmp_path):
    if rig.prefix:
        pytest.skip("an emulated program cannot execute itself")
    daemon = rig.controller.start("daemon")
    network, worker = daemon.wait_online(), daemon.worker

    # The program itself, with another default for a setting: only its own code can tell a tool that.
    build = daemon.program.read_bytes().replace(b"stable\0", b"marked\0")
    rig.downloads.publish(NEW_BUILD, packed(build, tmp_path))
    updater = daemon.session(UUID(UPDATER_APP))
    assert updater.call("write_config", {"config": {"interval": 1}}).data["config"]["channel"] == "stable"

    daemon.wait_until(lambda: "Rebooting now (Software update)..." in daemon.read_text("daemon.log"),
                      "the update", timeout=DOWNLOAD_PATIENCE)
    rig.downloads.stop()  # The copy has the old build number, and would fetch itself again.
    daemon.wait_until(lambda: daemon.read_text("daemon.log").count("Started. ppid") == 2, "the new build's worker")

    assert f"OrvaDaemon({worker}): Exiting" in daemon.read_text("daemon.log")
    assert daemon.wait_online() == network
    assert updater.call("write_config", {"config": {}}).data["config"]["channel"] == "marked"
    assert daemon.program.read_bytes() == build and not (daemon.tmp / "update.bin").exists()


def test_in_the_foreground_an_update_ends_the_program(rig, tmp_path):
    if rig.prefix:
        pytest.skip("the build is a program of this machine")
    build = launcher("exit 0", tmp_path) + 3000 * b"Many packets long.\n"
    rig.downloads.publish(NEW_BUILD, build)
    controller = rig.controller.start()
    controller.wait_output("Rebooting...")
    assert controller.wait_exit() == 0
    assert controller.program.read_bytes() == build


@pytest.mark.parametrize("fault", ["wrong hash", "cut download", "no program", "program cut short"])
def test_a_spoilt_download_leaves_the_old_program(rig, tmp_path, fault):
    build = 60_000 * b"x"
    if fault == "program cut short":  # As an upload to the server that broke off, published with its hash.
        whole = launcher("exit 0", tmp_path)
        build = whole[:len(whole) // 2]
    served = {"wrong hash": {"md5": 32 * "0"}, "cut download": {"cut_at": 30_000}}.get(fault, {})
    rig.downloads.publish(NEW_BUILD, build, **served)
    rig.controller.write_file(f"apps/{UPDATER_APP}/config.json", {"version": 1, "enabled": True, "app": {"interval": 8}})
    daemon = rig.controller.start("daemon")
    worker, program = daemon.worker, daemon.program.stat()

    # Once it asks for the list again, it is done with that download.
    daemon.wait_until(lambda: len(rig.downloads.requests.matching(query="json=true")) == 2, "a second list")
    assert not (daemon.tmp / "update.bin").exists()
    rig.downloads.stop()

    fetched = [request.path.rpartition("/")[2] for request in rig.downloads.requests]
    assert f"{NEW_BUILD}.bin" in fetched and (f"{NEW_BUILD}.bin.hash" in fetched) == (fault != "cut download")
    assert (daemon.program.stat().st_ino, daemon.program.stat().st_mtime) == (program.st_ino, program.st_mtime)
    assert daemon.worker == worker and daemon.session("Services").call("list").code == 0


def test_a_pinned_build_that_fails_is_fetched_again_only_after_the_interval(rig):
    interval = 5
    rig.downloads.publish(NEW_BUILD, 60_000 * b"x", md5=32 * "0")
    rig.controller.write_file(f"apps/{UPDATER_APP}/config.json",
                              {"version": 1, "enabled": True, "app": {"release": NEW_BUILD, "interval": interval}})
    controller = rig.controller.start()
    program = controller.program.stat()

    # The check fails as soon as the hash has come.
    rig.downloads.requests.wait(lambda request: request.path.endswith(f"/{NEW_BUILD}.bin.hash"))
    checked = time.monotonic()
    rig.downloads.requests.clear()
    rig.downloads.requests.wait(lambda request: request.path.endswith(f"/{NEW_BUILD}.bin"))
    assert time.monotonic() - checked >= interval - 0.5

    assert not (controller.tmp / "update.bin").exists()
    assert (controller.program.stat().st_ino, controller.program.stat().st_mtime) == (program.st_ino, program.st_mtime)
