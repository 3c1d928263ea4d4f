"""The supervisor and its worker."""

import signal
import time

import pytest


@pytest.fixture
def daemon(rig):
    controller = rig.controller.start("daemon")
    controller.wait_online()
    return controller


def log(daemon):
    return daemon.read_text("daemon.log")


def wait_new_worker(daemon, old):
    daemon.wait_until(lambda: log(daemon).count("Started. ppid") == 2, "a second worker")
    assert daemon.worker != old
    assert daemon.sandbox.run("test", "-e", f"/proc/{old}")[0] != 0, "the old worker has not been reaped"
    assert daemon.session("Services").call("list").code == 0


def test_a_healthy_worker_is_left_alone_and_stops_in_order(rig, daemon):
    worker, supervisor = daemon.worker, daemon.supervisor
    for pid in worker, supervisor:
        daemon.signal(signal.SIGTERM, pid)
        daemon.signal(signal.SIGHUP, pid)
    rig.cloud.central.session.received.wait(method="Data")  # Later than the first deadline.
    daemon.stop()
    assert [line.split(" - ")[1] for line in log(daemon).splitlines()[-4:]] == [
        "Stop health requested",
        f"OrvaHealthDeamon({supervisor}): shutting down pid {worker}",
        f"OrvaDaemon({worker}): Exiting",
        f"OrvaHealthDeamon({supervisor}): Kill/shutdown detected! Exiting application"]
    assert "timeout" not in log(daemon) and "Initializing OrvaCore" not in daemon.output


@pytest.mark.parametrize("fate", [signal.SIGKILL, signal.SIGSTOP], ids=["killed", "hung"])
def test_a_silent_worker_is_replaced(daemon, fate):
    worker = daemon.worker
    silent_from = time.monotonic()
    daemon.signal(fate, worker)
    daemon.wait_until(lambda: "Child signal timeout!" in log(daemon), "the deadline")
    assert time.monotonic() - silent_from > 7
    wait_new_worker(daemon, worker)
    assert f"({daemon.supervisor}): killing pid {worker}" in log(daemon)


def test_the_worker_is_replaced_on_request(rig, daemon):
    worker = daemon.worker
    daemon.signal(daemon.rt_signal(2), daemon.supervisor)
    wait_new_worker(daemon, worker)
    assert f"running = false: killing pid {worker}" in log(daemon) and "timeout" not in log(daemon)


def test_a_hung_worker_does_not_hold_up_the_stop(daemon):
    worker = daemon.worker
    daemon.signal(signal.SIGSTOP, worker)
    daemon.stop()
    assert f"killing pid {worker}" in log(daemon)


@pytest.mark.parametrize("content, reason",
                         [(None, "No such file or directory"), (b"touch ran\n", "Exec format error")],
                         ids=["missing", "not a program"])
def test_a_restart_that_cannot_run_the_program_logs_why(rig, daemon, content, reason):
    if rig.prefix:
        pytest.skip("an emulated program cannot execute itself")
    supervisor = daemon.supervisor
    daemon.program.unlink()  # As by an update that could not put its file in place.
    if content is not None:  # Or by one that put there what a server sent in place of a build.
        daemon.write_file(daemon.program.name, content)
        daemon.program.chmod(0o755)
    daemon.signal(daemon.rt_signal(0), supervisor)
    assert daemon.sandbox.wait(supervisor) == 1
    last = log(daemon).splitlines()[-1]
    assert last.split(" - ")[1] == f"Failed to restart ./OrvaController: {reason}"
    assert not (daemon.folder / "ran").exists()
    assert daemon.wait_exit() == 0


def test_a_restart_runs_the_command_line_again(rig):
    if rig.prefix:
        pytest.skip("an emulated program cannot execute itself")
    daemon = rig.controller.start("daemon", "filename=a b;c")
    daemon.wait_online()
    worker, supervisor = daemon.worker, daemon.supervisor
    daemon.signal(daemon.rt_signal(0), supervisor)
    wait_new_worker(daemon, worker)
    assert daemon.supervisor != supervisor and f"OrvaDaemon({worker}): Exiting" in log(daemon)
    assert "daemon\0filename=a b;c\0" in daemon.sandbox.run("cat", f"/proc/{daemon.supervisor}/cmdline")[1]
