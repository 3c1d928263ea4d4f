"""The encrypted session with the auth service, and the keys that travel on it."""

import hashlib
import re
import time
from uuid import UUID

import pytest
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import padding

from sim.cloud import AUTH_ID, KeyFiles
from sim.support import Journal
from sim.wcom import PrivateKey
from sim.web import Response
from test_protocol import TEXT


def key_files(controller):
    return KeyFiles(*((controller.folder / f"certs/{controller.id}.{half}").read_bytes()
                      for half in ("private", "public")))


def wait_deposit(rig, controller):
    return controller.wait_until(lambda: rig.cloud.auth.deposits.get(controller.id), "the deposit of its keys")


def test_a_new_controller_introduces_itself_and_deposits_its_locked_keys(rig, controller):
    auth = rig.cloud.auth
    assert wait_deposit(rig, controller) == key_files(controller)
    assert (controller.folder / f"certs/{AUTH_ID}.public").read_bytes() == auth.key.public.pack()

    methods = [message.method for message in auth.session.received.matching(source=controller.id)]
    assert methods.index("Encrypt") < methods.index("SetPublicKey") < methods.index("GetKey")
    assert not any(key_files(controller).private[-64:] in message.body for message in rig.cloud.traffic.copy())
    assert controller.read_text(f"{controller.id}.pwd") not in controller.output

    # The next poll finds them in step.
    auth.session.received.wait(method="SetKey")
    auth.session.received.clear()
    auth.session.received.wait(lambda message: controller.id.bytes in message.body, method="GetKey")
    controller.session("Services").call("list")
    assert not auth.session.received.matching(method="SetKey")


def test_a_service_key_that_arrives_spoilt_is_fetched_again(rig):
    path = f"/certs/{AUTH_ID}.public"
    answers = iter([Response(b"<html>Down for maintenance</html>")])
    key = rig.downloads.pages[path]
    rig.downloads.pages[path] = lambda _: next(answers, key)
    wait_deposit(rig, rig.controller.start())
    assert len(rig.downloads.requests.matching(path=path)) == 2


def test_the_service_can_replace_the_controllers_public_key_file(rig, controller):
    auth = rig.cloud.auth
    deposit = wait_deposit(rig, controller)
    replacement = deposit._replace(public=PrivateKey.generate(controller.id).public.pack())
    auth.deposits[controller.id] = replacement
    controller.wait_until(lambda: key_files(controller) == replacement, "the service's keys")


def test_it_fetches_the_key_of_a_tool_that_signs_as_the_wire_page_says(rig, controller):
    text = " ".join(TEXT[TEXT.index("### [The signer's key]"):].split())
    device, network = re.search(r"the device `([0-9a-f-]{36})` on the network `([0-9a-f-]{36})`", text).groups()
    answer = bytes.fromhex(re.search(r"Answer `([0-9a-f ]+)` and the signer's key file", text)[1])
    tool, handlers = rig.tool.key.public, rig.cloud.auth.session.handlers
    asked, times, service = Journal(), [], handlers["GetKey"]

    def get_key(message):
        if tool.id.bytes not in message.body:
            return service(message)
        times.append(time.monotonic())
        asked.append(message)
        return answer + tool.pack()

    handlers["GetKey"] = get_key
    assert controller.session("Services").call("list", signed=True).code == 0
    path = controller.folder / f"certs/{tool.id}.public"
    controller.wait_until(path.exists, "the tool's key")
    assert path.read_bytes() == tool.pack()
    message = asked[0]
    assert (str(message.destination), str(message.network)) == (device, network)
    assert isinstance(message.channel_a, UUID) and message.channel_b is None and message.decrypted, "the new channel"
    assert message.body == b"\2" + tool.id.bytes + b"\0"

    # With the key on disk, it goes on asking.
    asked.wait(lambda _: len(asked) >= 2, timeout=20)
    assert 9.5 <= times[1] - times[0] <= 12


def test_a_service_key_file_beside_the_controller_is_not_downloaded(rig):
    page = " ".join(TEXT.split())
    name = re.search(r"unless `(certs/[0-9a-f-]{36}\.public)` is there already", page)[1]
    assert name == f"certs/{AUTH_ID}.public"
    rig.controller.write_file(name, rig.cloud.auth.key.public.pack())
    wait_deposit(rig, rig.controller.start())
    assert not rig.downloads.requests.matching(path=f"/{name}")


def test_sign_pads_the_bare_digest_so_that_only_a_raw_verifier_accepts_it(rig, controller):
    challenge = b"sixteen bytes..."
    status, signature = rig.tool.sign(controller.id, challenge)
    key = controller.public_key.rsa
    assert status == 0 and len(signature) == 128
    assert key.recover_data_from_signature(signature, padding.PKCS1v15(), None) == hashlib.sha256(challenge).digest()
    with pytest.raises(InvalidSignature):
        key.verify(signature, challenge, padding.PKCS1v15(), hashes.SHA256())
