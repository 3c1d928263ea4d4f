"""A set of namespaces, operated from outside.

The tests and the stand-ins stay in the test process. A socket belongs to the network in which it was made, so the
sandbox's agent makes them and hands them out, and pseudo-terminals likewise.
"""

import json
import os
import socket
import subprocess
import sys
import threading
import tty
from pathlib import Path

from ..support import wait_for
from ..wcom import Link

ENVIRONMENT = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "TERM": "vt100", "TZ": "UTC"}


class Sandbox:
    """Private user, network, mount and PID namespaces, with `tmp` as their /tmp and with `root` in sight.

    One made `beside` another shares its user namespace, so that a cable can join the two.
    """

    def __init__(self, root, tmp, beside=None):
        self.tmp = tmp
        tmp.mkdir()
        user = [*beside._enter(), "unshare"] if beside else ["unshare", "--user", "--map-root-user"]
        agent = [sys.executable, "-IS", Path(__file__).with_name("agent.py"), root, tmp]
        self._channel, theirs = socket.socketpair(type=socket.SOCK_SEQPACKET)
        with theirs:
            command = [*user, "--net", "--mount", "--pid", "--kill-child", "--mount-proc", *agent]
            # Away from the terminal, so that Ctrl-C leaves time to end in order.
            self._keeper = subprocess.Popen(command, stdin=theirs, env=ENVIRONMENT, start_new_session=True)
        self._asking = threading.Lock()
        self._ports = {}
        self.processes()  # The namespaces exist once the agent answers.
        self.ip("link set lo up")

    def close(self):
        """Ends every process inside."""
        for port in list(self._ports.values()):
            port.unplug()
        self._channel.close()
        self._keeper.wait()

    def ip(self, *commands):
        """Configures the network with commands of ip(8)."""
        subprocess.run([*self._enter("--net"), "ip", "-batch", "-"], input="\n".join(commands) + "\n", text=True,
                       env=ENVIRONMENT, check=True)

    def cable(self, name, other, other_name):
        """Joins a new interface here with a new one in the `other` sandbox, which may be this one."""
        self.ip(f"link add {name} type veth peer name {other_name} netns {other._keeper.pid}")

    def new_socket(self, kind=socket.SOCK_STREAM):
        return socket.socket(fileno=self._ask("socket", kind)[1][0])

    def bind(self, address, port, kind=socket.SOCK_STREAM):
        bound = self.new_socket(kind)
        bound.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        bound.bind((address, port))
        if kind == socket.SOCK_STREAM:
            bound.listen()
        return bound

    def terminal(self, name=None):
        """The master and the slave descriptor of a new pseudo-terminal, which appears in /dev if it has a `name`."""
        return self._ask("terminal", name)[1]

    def plug(self, name):
        self._ports[name] = SerialPort(self, name)
        return self._ports[name]

    def mount_disk(self, folder, size):
        """Makes `folder` a file system of `size` bytes inside. Returns the path that leads into it from outside."""
        folder.mkdir()
        self._ask("mount_disk", str(folder), size)
        return Path(f"/proc/{self._keeper.pid}/root{folder}")

    def spawn(self, command, folder, output, source=None, environment=ENVIRONMENT):
        """Starts a process and returns its ID inside. Without a `source` its standard input is closed."""
        descriptors = [output] if source is None else [output, source]
        return self._ask("spawn", list(map(str, command)), str(folder), environment, descriptors=descriptors)[0]

    def exit_code(self, pid):
        """None while the process runs; the negative signal if one ended it."""
        return self._ask("exit_code", pid)[0]

    def wait(self, pid):
        wait_for(lambda: self.exit_code(pid) is not None, f"process {pid} to end")
        return self.exit_code(pid)

    def kill(self, pid, signal):
        self._ask("kill", pid, signal)

    def processes(self):
        return self._ask("processes")[0]

    def run(self, *command):
        """Runs a command to its end, and returns its exit code and its output."""
        with open(os.memfd_create("output"), "w+") as output:
            code = self.wait(self.spawn(command, "/", output.fileno()))
            output.seek(0)
            return code, output.read()

    def _enter(self, *namespaces):
        return ["nsenter", f"--target={self._keeper.pid}", "--user", "--preserve-credentials", *namespaces]

    def _ask(self, *request, descriptors=()):
        with self._asking:
            socket.send_fds(self._channel, [json.dumps(request).encode()], descriptors)
            text, received, _, _ = socket.recv_fds(self._channel, 65536, 2)
        if not text:
            raise RuntimeError("the sandbox has ended; its standard error says why")
        answer = json.loads(text)
        if "error" in answer:
            raise OSError(*answer["error"])
        return answer["result"], received


class SerialPort:
    """The far end of a serial adapter in the sandbox's /dev. Read and write its fileno(), or put a link() on it."""

    def __init__(self, sandbox, name):
        self._sandbox = sandbox
        self._name = name
        self._link = None
        # With the slave held open, the line stays up while the controller has the port closed.
        self._master, self._slave = sandbox.terminal(name)
        tty.setraw(self._slave)

    def fileno(self):
        return self._master

    def link(self, **options):
        """A wCom link on this port, yet to be started. It ends when the port is unplugged."""
        self._link = Link(self, **options)
        return self._link

    def unplug(self):
        """The name vanishes, and the line hangs up on whoever has it open."""
        if self._link:
            self._link.close()
        del self._sandbox._ports[self._name]
        self._sandbox._ask("unplug", self._name)
        os.close(self._master)
        os.close(self._slave)
