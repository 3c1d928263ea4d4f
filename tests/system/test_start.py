"""What the first start makes, and what later starts keep."""

import re
import stat

EVERYONE = "00000000-0000-0000-0000-000000000000#LRWCD;"


def identity(controller):
    names = "config.json", f"{controller.id}.pwd", f"certs/{controller.id}.private", f"certs/{controller.id}.public"
    return {name: (controller.folder / name).read_bytes() for name in names}


def test_the_first_start_makes_an_identity_that_the_second_keeps(rig, controller):
    network = controller.wait_online()
    assert str(controller.id) == "a3d1e733-0000-0000-0000-020000000001"
    assert controller.read_json("config.json") == {
        "version": 1, "id": str(controller.id), "network": f"UUID({network})", "name": "QOX01", "area": "",
        "rights": EVERYONE, "location": ""}

    passphrase = controller.folder / f"{controller.id}.pwd"
    assert len(passphrase.read_bytes()) == 64 and stat.S_IMODE(passphrase.stat().st_mode) == 0o600
    assert passphrase.read_text() not in controller.output
    assert controller.public_key.verifies(controller.private_key.sign(b"a pair"), b"a pair")

    before = identity(controller)
    assert controller.restart().wait_online() == network
    assert identity(controller) == before
    assert rig.tool.challenge(controller.id, controller.public_key)
    started = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d - Initializing OrvaCore v2\.4\.173 \(132269\)\r\n"
    assert re.fullmatch(2 * started, (controller.folder / "orva.log").read_bytes().decode())


def test_a_damaged_configuration_is_kept_aside(rig):
    rig.controller.write_file("config.json", '{"name": "Boiler ro')
    network = rig.controller.start().wait_online()
    assert rig.controller.read_text("config.json.bad") == '{"name": "Boiler ro'
    assert rig.controller.read_json("config.json")["network"] == f"UUID({network})"


def test_it_runs_without_a_valid_network(rig):
    rig.controller.write_file("config.json", {"network": "nonsense"})
    controller = rig.controller.start()
    controller.wait_output("Warning! Not a valid network id! (-2)")
    rig.cloud.central.session.received.wait(method="Heartbeat", source=controller.id)
    assert controller.read_json("config.json")["network"] == "nonsense"
