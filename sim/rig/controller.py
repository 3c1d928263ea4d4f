"""One controller under test: its folder, its processes and its console."""

import contextlib
import json
import os
import re
import shutil
import signal
import termios
from uuid import UUID

from ..support import PATIENCE, background, wait_for
from ..wcom import ComID, PrivateKey, PublicKey, ui8
from ..web import PRODUCT
from .sandbox import ENVIRONMENT

_FILLER = "filler"
BOARD_SIGRTMIN = 35  #: As the board's own C library, and so its `kill`, numbers it.
_SANITIZER_REPORT = re.compile(r".*(?:ERROR: \w+Sanitizer|Sanitizer has encountered|runtime error:).*")


class Controller:
    """Not started until start(), so that a test can first prepare `folder`, `services` and the serial ports."""

    def __init__(self, rig, sandbox, folder, mac, services):
        self.id = ComID(UUID(PRODUCT).bytes[:4], bytes.fromhex(mac.replace(":", ""))).uuid
        self.sandbox = sandbox
        self.folder = folder  #: The working directory.
        self.program = folder / "OrvaController"
        self.services = services  #: Becomes "services.json" at each start; None leaves that file to the test.
        self.tmp = sandbox.tmp  #: Its /tmp.
        self.plug = sandbox.plug  #: plug("ttyUSB4") gives a `SerialPort`.
        self.pid = None
        self._rig = rig
        self._folder_inside = folder
        self._output = bytearray()
        self._start_of_run = 0
        self._console = None
        self._listener = None
        self._has_keyboard = False
        self._daemon = False
        self._others = set()
        folder.mkdir()

    # The disk

    def use_small_disk(self):
        """Puts the working directory, which must still be empty, on a disk of its own with a few megabytes to spare."""
        self._folder_inside = self.folder.with_suffix(".disk")
        self.folder.rmdir()
        self.folder.symlink_to(self.sandbox.mount_disk(self._folder_inside, self._rig.program.stat().st_size + 2**22))

    def fill_disk(self):
        """Takes up all the room that is left on the small disk, until free_disk()."""
        assert self.folder.is_symlink(), "the disk is the machine's own"
        with open(self.folder / _FILLER, "ab", buffering=0) as filler, contextlib.suppress(OSError):
            while True:
                filler.write(bytes(65536))

    def free_disk(self):
        (self.folder / _FILLER).unlink()

    # Running

    def start(self, *arguments, stdin="terminal"):
        """Starts the program. `stdin` is "terminal", "closed" or the path of a file."""
        assert self.pid is None, "the last run has not been ended"
        self._install()
        self._rig.cloud.forget(self.id)
        self._start_of_run = len(self._output)
        self._daemon = "daemon" in arguments
        self._others = set(self.sandbox.processes())
        self._console, terminal = self.sandbox.terminal()
        with contextlib.ExitStack() as stack:
            stack.callback(os.close, terminal)
            _quieten(terminal)
            source = {"terminal": terminal, "closed": None}.get(stdin, stdin)
            if source is stdin:
                source = stack.enter_context(open(stdin)).fileno()
            command = [*self._rig.prefix, f"./{self.program.name}", *arguments]
            self.pid = self.sandbox.spawn(command, self._folder_inside, terminal, source, self._environment())
        self._has_keyboard = stdin == "terminal"
        self._listener = background(self._collect_output, self._console)
        return self

    def press(self, keys):
        os.write(self._console, keys.encode())

    def stop(self):
        """Ends the program in order: by "q", or a daemon through its supervisor. Asserts that it ends cleanly."""
        if self._daemon:
            supervisor = self.supervisor
            self.signal(self.rt_signal(1), supervisor)
            assert self.sandbox.wait(supervisor) == 1, "the supervisor did not stop in order"
        else:
            self.press("q")
        code = self.wait_exit()
        assert code == 0, f"the program ended with status {code}"

    def restart(self, *arguments):
        self.stop()
        return self.start(*arguments)

    def kill(self):
        """Ends every process of the program as a power cut would."""
        def none_left():
            for pid in (pids := self.processes()):
                with contextlib.suppress(ProcessLookupError):
                    self.signal(signal.SIGKILL, pid)
            return not pids

        wait_for(none_left, "the killed program to end")
        self.wait_exit()

    def wait_exit(self):
        """Waits until no process of the program is left, and returns the exit code of the one that was started."""
        code = self.sandbox.wait(self.pid)
        wait_for(lambda: not self.processes(), "the program's other processes to end")
        self._listener.join()
        os.close(self._console)
        self.pid = None
        self._rig.cloud.forget(self.id)
        return code

    def processes(self):
        """The IDs, as the program sees them, of all that were started in its sandbox since it was."""
        return [pid for pid in self.sandbox.processes() if pid not in self._others | self._rig.own_processes(self.sandbox)]

    @property
    def running(self):
        return self.pid is not None and bool(self.processes())

    def signal(self, number, pid=None):
        self.sandbox.kill(pid or self.pid, number)

    def rt_signal(self, offset):
        """The signal to send for SIGRTMIN + `offset`. Under QEMU the program is the board's, which takes the numbers of
        the board's C library, and QEMU hands on a real-time signal two below the number that it was sent."""
        if any("qemu" in word for word in self._rig.prefix):
            return BOARD_SIGRTMIN + offset + 2
        return signal.SIGRTMIN + offset

    @property
    def supervisor(self):
        """The ID of the daemon's supervisor, once it runs."""
        return self._logged_process(r"OrvaHealtDaemon\((\d+)\): Started")

    @property
    def worker(self):
        """The ID of the daemon's worker, once it runs."""
        return self._logged_process(r"OrvaDaemon\((\d+)\): Started")

    # Watching

    @property
    def output(self):
        """What the latest run has written to its console."""
        return self._output[self._start_of_run:].decode(errors="replace")

    def wait_output(self, text, count=1, timeout=PATIENCE):
        self.wait_until(lambda: self.output.count(text) >= count, f"{text!r} on the console", timeout)

    def wait_until(self, condition, what, timeout=PATIENCE):
        """Like wait_for, but gives up as soon as the program has ended."""
        def check():
            ended = not self.running
            if ended:
                self._listener.join()
            result = condition()
            assert result or not ended, f"the program ended while the test waited for {what}"
            return result

        return wait_for(check, what, timeout)

    def read_text(self, name):
        """The content of a file in the working directory; empty while there is none."""
        try:
            return (self.folder / name).read_text(errors="replace")
        except FileNotFoundError:
            return ""

    def read_json(self, name):
        return json.loads((self.folder / name).read_text())

    def write_file(self, name, content):
        """Puts bytes, a text, or anything else as JSON, into the working directory."""
        if not isinstance(content, bytes):
            content = (content if isinstance(content, str) else json.dumps(content)).encode()
        (self.folder / name).parent.mkdir(parents=True, exist_ok=True)
        (self.folder / name).write_bytes(content)

    # Talking

    def wait_online(self):
        """Waits until the cloud can reach it, and returns its network."""
        self.wait_until(lambda: self._rig.cloud.is_online(self.id), "the connection to the cloud")
        return self._rig.cloud.wait_online(self.id)

    def session(self, channel_a, channel_b=ui8(0)):
        """The rig's tool's session with one of its services."""
        self.wait_online()
        return self._rig.tool.session(self.id, channel_a, channel_b)

    def trust(self, key):
        """Gives it a public key beforehand, which it would otherwise have to fetch from the auth service."""
        self.write_file(f"certs/{key.id}.public", key.pack())

    @property
    def public_key(self):
        return PublicKey.unpack((self.folder / f"certs/{self.id}.public").read_bytes())

    @property
    def private_key(self):
        return PrivateKey.unpack((self.folder / f"certs/{self.id}.private").read_bytes(),
                                 self.read_text(f"{self.id}.pwd")[:64])

    # Judging

    def finish(self):
        """Ends the program if the test has not. Asserts that it was alive, ends cleanly and upset no sanitizer."""
        if self.pid is not None:
            if not self.running:
                raise AssertionError(f"the program ended by itself, with status {self.wait_exit()}")
            if self._daemon or self._has_keyboard:
                self.stop()
            else:
                self.kill()
        complaints = _SANITIZER_REPORT.findall(self.transcript())
        assert not complaints, "\n".join(complaints)

    def transcript(self):
        """The console of every run, the daemon's log and the sanitizers' reports."""
        logs = [self.folder / "daemon.log", *sorted(self.folder.parent.glob(f"{self.folder.name}.sanitizer.*"))]
        texts = [f"\n--- {log.name}\n{log.read_text(errors='replace')}" for log in logs if log.exists()]
        return re.sub(r"\r|\x1b\[[\d;]*[A-Za-z]", "", self._output.decode(errors="replace")) + "".join(texts)

    def save_transcript(self):
        """Writes it beside the working directory, and returns the path."""
        path = self.folder.with_suffix(".log")
        path.write_text(self.transcript())
        return path

    def _install(self):
        """The program runs from its working directory, as on the board, where an update can replace it."""
        if not self.program.exists():
            try:
                os.link(self._rig.program, self.program)
            except OSError:
                shutil.copy(self._rig.program, self.program)
        # Not written again without need, since the disk may be full.
        if self.services is not None and self.read_text("services.json") != json.dumps(self.services):
            self.write_file("services.json", self.services)

    def _environment(self):
        # A daemon's worker has no console, so the reports go to files. GCC's UBSan keeps to the standard error
        # regardless, so it aborts, and AddressSanitizer reports the abort with its stack.
        log = f"log_path={self.folder}.sanitizer"
        return ENVIRONMENT | {"ASAN_OPTIONS": f"handle_abort=1:{log}", "UBSAN_OPTIONS": f"abort_on_error=1:{log}"}

    def _collect_output(self, console):
        with contextlib.suppress(OSError):  # The last process has closed the terminal.
            while data := os.read(console, 65536):
                self._output += data

    def _logged_process(self, pattern):
        def alive():
            return [pid for pid in map(int, re.findall(pattern, self.read_text("daemon.log")))
                    if pid in self.processes()]

        return self.wait_until(alive, f"a process that logs {pattern}")[-1]


def _quieten(terminal):
    """No echo and no translation of line ends, so that the output is the program's alone."""
    settings = termios.tcgetattr(terminal)
    settings[1] &= ~termios.OPOST
    settings[3] &= ~termios.ECHO
    termios.tcsetattr(terminal, termios.TCSANOW, settings)
