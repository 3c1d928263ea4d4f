"""What a program finds inside the rig, and what the rig makes of the way it ends."""

import os
import sys
from pathlib import Path

import pytest

from sim.support import wait_for

FETCH = "import sys, urllib.request; print(urllib.request.urlopen(sys.argv[1]).read().decode())"
MAC = "ip -o link show eth0"


def test_each_controller_has_its_own_address_and_tmp_and_trusts_the_download_server(rig):
    rig.downloads.publish(5, b"five")
    url = "https://download.orva.test/devices/a3d1e733-06cb-4741-8570-15393e262402/hw0/stable/5.bin"
    for number, controller in enumerate([rig.controller, rig.add_controller()], 1):
        assert str(controller.id) == f"a3d1e733-0000-0000-0000-02000000000{number}"
        controller.start().press(f"{MAC}; touch /tmp/{number}; {sys.executable} -c '{FETCH}' {url}; echo done\n")
        controller.wait_output("done")
        assert f"02:00:00:00:00:0{number}" in controller.output and "five" in controller.output
        assert [path.name for path in controller.tmp.glob("?")] == [str(number)]


def test_a_serial_port_comes_and_goes(rig):
    port = rig.controller.plug("ttyUSB4")
    rig.controller.start().press("exec 3<>/dev/ttyUSB4; printf hi >&3; cat <&3; ls /dev/ttyUSB4; echo gone\n")
    assert os.read(port.fileno(), 2) == b"hi"
    port.unplug()
    rig.controller.wait_output("gone")
    assert "No such file" in rig.controller.output
    rig.controller.plug("ttyUSB4")
    assert rig.sandbox.run("test", "-c", "/dev/ttyUSB4") == (0, "")


@pytest.mark.parametrize("commands, complaint", [
    ("exit 3", "ended by itself, with status 3"),
    ("stty -icanon; echo ready; head -c1; exit 4", "ended with status 4"),
    ("echo 'ERROR: LeakSanitizer: leaks' >${ASAN_OPTIONS##*=}.7; stty -icanon; echo ready; head -c1; exit", "leaks"),
    ("echo 'a.cpp:1: runtime error: shift'; stty -icanon; echo ready; head -c1; exit", "shift")])
def test_an_unclean_end_fails(rig, commands, complaint):
    controller = rig.controller.start()
    controller.press(commands + "\n")
    wait_for(lambda: "ready" in controller.output or not controller.running, "the commands to run")
    with pytest.raises(AssertionError, match=complaint):
        controller.finish()


def test_nothing_outlives_a_kill_or_the_rig(rig):
    marker = f"9{os.getpid()}.5"

    def sleepers():
        found = []
        for process in Path("/proc").glob("[0-9]*"):
            try:
                found += [process] * ((process / "cmdline").read_bytes() == f"sleep\0{marker}\0".encode())
            except OSError:
                pass
        return found

    for end in rig.controller.kill, rig.close:
        rig.controller.start().press(f"(setsid sleep {marker} &)\n")
        wait_for(sleepers, "the orphan")
        end()
        assert not sleepers()
