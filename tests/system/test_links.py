"""Stacks that logic apps build from carriers and data links, and the window block."""

import contextlib
import os
from uuid import uuid4

from sim.logic import App, Type
from sim.points import Points
from sim.rig.site import DOMAIN, SITE_ADDRESS
from sim.support import Journal, TcpService, Waker, background
from sim.wcom import Kind, Link, Session, ui8

NETWORK = uuid4()
NOISE = bytes.fromhex("ff0020") + bytes(range(256)) + bytes.fromhex("55ffca")


def add_stack(app, carrier, link_type=Type.wComDataLink, **constants):
    link = app.add(link_type, constants).wire(Carrier=carrier.output("CARRIER_LINE", "Carrier"))
    app.add(Type.wComNetwork).wire(Network=link.output("NETWORK_LINE", "Network"))


def add_serial(app, name, baud=115200):
    return app.add(Type.SerialCarrier, {"Port": f"/dev/{name}", "Baud": baud})


def wait_network(controller, link):
    """Asks until the app's network layer gives the network that it has learnt from this end."""
    def answered():
        link.ask_network()
        return NETWORK in link.peer_networks

    controller.wait_until(answered, "the app to tell its network")


class LinkServer(TcpService):
    def __init__(self, rig, port):
        super().__init__(lambda: [rig.sandbox.bind(SITE_ADDRESS, port)])
        self.links = Journal()

    def _serve(self, connection):
        self.links.append(link := Link(connection, NETWORK))
        link.run(lambda message: None)


@contextlib.contextmanager
def crossed(*ports):
    """Joins two serial ports with a cable."""
    def carry():
        while ready := stop.wait(ports):
            for port in ready:
                os.write(ports[1 - ports.index(port)].fileno(), os.read(port.fileno(), 4096))

    stop = Waker()
    thread = background(carry)
    try:
        yield
    finally:
        stop.set()
        thread.join()
        stop.close()


def test_a_wcom_link_runs_over_tcp_and_comes_back(rig):
    app, server = App(), LinkServer(rig, 4000)
    add_stack(app, app.add(Type.TCPCarrier, {"Address": f"peer.{DOMAIN}", "Port": 4000}))
    rig.controller.services |= rig.named_services()
    server.start()
    try:
        controller = app.install(rig.controller).start()
        wait_network(controller, server.links.wait())
        controller.wait_output(f"Network ID set to: UUID({NETWORK})")

        server.links.clear()
        server.restart()
        wait_network(controller, server.links.wait())
        assert app.call(controller, "Delete") == (0, "OK")
    finally:
        server.stop()


def test_a_wcom_link_runs_over_a_serial_port_that_comes_late_and_is_unplugged(rig):
    app = App()
    add_stack(app, add_serial(app, "ttyS1"))
    controller = app.install(rig.controller).start()
    controller.wait_output('Opening of the serialport "/dev/ttyS1" failed!')

    port = controller.plug("ttyS1")
    link = port.link(network=NETWORK).start(lambda message: None)
    controller.wait_output(f"Network ID set to: UUID({NETWORK})")
    wait_network(controller, link)

    os.write(port.fileno(), NOISE)
    port.unplug()
    wait_network(controller, controller.plug("ttyS1").link().start(lambda message: None))


def test_two_mstp_nodes_find_each_other_beside_a_noisy_modbus_line(rig):
    app = App()
    add_stack(app, add_serial(app, "ttyS1"), Type.MSTPDataLink, Address=1, MaxMaster=2)
    add_stack(app, add_serial(app, "ttyS2"), Type.MSTPDataLink, Address=2, MaxMaster=2)
    add_stack(app, add_serial(app, "ttyS3", baud=1), Type.ModbusRTU)  # A frame would end after 500 s.
    first, second, modbus = (rig.controller.plug(f"ttyS{n}") for n in (1, 2, 3))
    with crossed(first, second):
        controller = app.install(rig.controller).start()
        controller.wait_output("Sending network ID: NONE()")
        os.write(modbus.fileno(), NOISE)
        controller.wait_output("ModbusRTU: Buffer full!")
        assert app.call(controller, "Delete") == (0, "OK")


def test_the_window_block_drives_a_light_and_reports_it_offline(rig):
    app, device = App(), rig.cloud.add_device(uuid4())
    light = Session(device, "Light", ui8(2))
    window = app.add(Type.Window, {"NetworkID": "*", "FunctionID": "STRING(Light)", "ChannelID": "UI8(2)",
                                   "Green": 50.5, "Interval": 1})
    window.wire(Activate=app.constant(True), Red=app.input("DEC", "Red"))
    for name in "Online", "Error":
        app.output(window.bool(name), name)
    rig.controller.trust(rig.tool.key.public)
    points = Points(app.install(rig.controller).start())

    def wait_set(body):
        light.received.wait(kind=Kind.RELIABLE, method="SET", body=bytes.fromhex(body), source=rig.controller.id)

    wait_set("01 01 00 00 64 00 00")
    assert points.write("Plant/Red", 50.5) == 0
    wait_set("01 01 00 65 64 00 00")
    points.wait("Plant/Online", True)

    light.close()
    points.wait("Plant/Error", True)
    points.wait("Plant/Online", False)

    Session(device, "Light", ui8(2))
    points.wait("Plant/Online", True)
    points.wait("Plant/Error", False)
