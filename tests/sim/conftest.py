import pytest

from sim.rig import Rig


@pytest.fixture
def rig(tmp_path):
    """A rig whose program is a shell that runs the commands typed on its console."""
    (tmp_path / "shell").write_text('#!/bin/sh\nwhile read -r line; do eval "$line"; done\n')
    (tmp_path / "shell").chmod(0o755)
    rig = Rig(tmp_path, tmp_path / "shell")
    yield rig
    rig.close()
