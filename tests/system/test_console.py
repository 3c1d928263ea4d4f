"""The program in the foreground."""

import os

import pytest


def test_s_toggles_the_statistics_and_q_ends_the_program(controller):
    controller.press("xs")
    controller.wait_output("StateMachineWorker stats enabled!")
    controller.press("s")
    controller.wait_output("StateMachineWorker stats disabled!")
    controller.press("q")
    assert controller.wait_exit() == 0


def test_the_second_interface_name_serves_too(rig):
    rig.sandbox.ip("link set eth0 down", "link set eth0 name enp3s0 up")
    rig.controller.start().press("s")
    rig.controller.wait_output("stats enabled!")


def test_without_an_interface_it_says_so_and_fails(rig):
    rig.sandbox.ip("link delete eth0")
    assert rig.controller.start().wait_exit() == 1
    assert "Failed to get MAC address. Ensure you are running this on a Linux system" in rig.controller.output


@pytest.mark.parametrize("stdin", ["closed", os.devnull])
def test_it_runs_on_without_a_console(rig, stdin):
    controller = rig.controller.start(stdin=stdin)
    # Every pass of the main loop tries to read a key, and then sleeps.
    controller.wait_until(lambda: passes(controller) > 1000, "a thousand passes")


def passes(controller):
    _, status = controller.sandbox.run("grep", "^voluntary_ctxt_switches", f"/proc/{controller.pid}/status")
    return int(status.split()[-1]) if status.startswith("voluntary") else 0


def test_keys_may_come_from_a_file(rig):
    rig.controller.write_file("keys", "sq")
    assert rig.controller.start(stdin=rig.controller.folder / "keys").wait_exit() == 0
    assert "stats enabled!" in rig.controller.output
