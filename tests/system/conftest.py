"""Gives each test a rig of its own, and judges how its controllers ended.

ORVA_PROGRAM names the program, and ORVA_PREFIX a command to run it through, such as qemu-mips.
"""

import os
import shlex

import pytest

from sim.rig import Rig

SHOWN_CHARACTERS = 20_000


@pytest.fixture
def target(request):
    """The program under test, and the words to put before it."""
    program = os.environ.get("ORVA_PROGRAM") or request.config.rootpath / "build/test/OrvaController"
    if not os.path.exists(program):
        pytest.fail(f"{program} is not built", pytrace=False)
    return os.path.abspath(program), shlex.split(os.environ.get("ORVA_PREFIX", ""))


@pytest.fixture
def rig(tmp_path, request, target):
    """The stand-ins are running; `rig.controller` is not started yet."""
    rig = request.node.rig = Rig(tmp_path, *target)
    try:
        yield rig
        for controller in rig.controllers:
            controller.finish()
    finally:
        rig.close()


@pytest.fixture
def controller(rig):
    """A controller on its first start, in the foreground."""
    return rig.controller.start()


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item):
    report = (yield).get_result()
    if report.failed and hasattr(item, "rig"):
        for controller in item.rig.controllers:
            path = controller.save_transcript()
            report.sections.append((f"End of {path}", path.read_text()[-SHOWN_CHARACTERS:]))
