"""Process 1 of a sandbox: furnishes the mounts, then does there what the test process cannot do from outside.

Requests and answers are JSON on the socket that is its standard input, with descriptors attached. When that socket
closes it ends, and the kernel ends every other process of the sandbox with it.
"""

import ctypes
import json
import os
import signal
import socket
import sys

MS_BIND, MS_REC = 0x1000, 0x4000

libc = ctypes.CDLL(None, use_errno=True)
exit_codes = {}


def mount(source, target, kind="", flags=0, options=""):
    if libc.mount(source.encode(), target.encode(), kind.encode(), ctypes.c_ulong(flags), options.encode()):
        raise OSError(ctypes.get_errno(), os.strerror(ctypes.get_errno()), target)


def hold(path):
    """Another name for `path`, which still works after a mount has covered it."""
    return f"/proc/self/fd/{os.open(path, os.O_PATH)}"


def furnish(root, tmp):
    """Makes `tmp` the /tmp and builds a /dev. The folder `root` keeps its path, even if that lies under /tmp."""
    for system_file in "/etc/ssl/certs/ca-certificates.crt", "/etc/resolv.conf":
        mount(os.path.join(root, os.path.basename(system_file)), system_file, flags=MS_BIND)

    held_root, held_tmp = hold(root), hold(tmp)
    devices = {f"/dev/{name}": hold(f"/dev/{name}") for name in ("null", "zero", "full", "random", "urandom", "tty")}
    mount("tmpfs", "/dev", "tmpfs")
    for path, held in devices.items():
        open(path, "x").close()
        mount(held, path, flags=MS_BIND)
    os.mkdir("/dev/pts")
    mount("devpts", "/dev/pts", "devpts", options="newinstance,ptmxmode=0666")
    os.symlink("pts/ptmx", "/dev/ptmx")
    os.symlink("/proc/self/fd", "/dev/fd")

    mount(held_tmp, "/tmp", flags=MS_BIND)
    os.makedirs(root, exist_ok=True)
    mount(held_root, root, flags=MS_BIND | MS_REC)


def reap(*_):
    try:
        while (ended := os.waitpid(-1, os.WNOHANG))[0]:
            exit_codes[ended[0]] = os.waitstatus_to_exitcode(ended[1])
    except ChildProcessError:
        pass


def spawn(command, folder, environment, streams):
    """`streams` are the standard input, output and error; None leaves one closed."""
    os.chdir(folder)
    actions = [(os.POSIX_SPAWN_CLOSE, number) if stream is None else (os.POSIX_SPAWN_DUP2, stream, number)
               for number, stream in enumerate(streams)]
    return os.posix_spawnp(command[0], command, environment, file_actions=actions, setpgroup=0,
                           setsigdef=[signal.SIGPIPE, signal.SIGXFSZ])


def perform(request, descriptors):
    """Returns the result and the descriptors that go with it."""
    match request:
        case ["socket", kind]:
            return None, [socket.socket(socket.AF_INET, kind).detach()]
        case ["terminal", name]:
            master, slave = os.openpty()
            if name:
                os.symlink(os.ttyname(slave), f"/dev/{name}")
            return None, [master, slave]
        case ["unplug", name]:
            return os.unlink(f"/dev/{name}"), []
        case ["mount_disk", folder, size]:
            return mount("tmpfs", folder, "tmpfs", options=f"size={size}"), []
        case ["spawn", command, folder, environment]:
            output, source = (descriptors + [None])[:2]
            return spawn(command, folder, environment, (source, output, output)), []
        case ["exit_code", pid]:
            return exit_codes.get(pid), []
        case ["kill", pid, number]:
            return os.kill(pid, number), []
        case ["processes"]:
            return [int(name) for name in os.listdir("/proc") if name.isdigit() and name != "1"], []
    raise ValueError(request)


def serve(channel):
    while True:
        text, received, _, _ = socket.recv_fds(channel, 65536, 2)
        if not text:
            return
        for descriptor in received:
            os.set_inheritable(descriptor, False)
        try:
            result, made = perform(json.loads(text), received)
            answer = {"result": result}
        except OSError as error:
            answer, made = {"error": [error.errno, error.strerror, error.filename]}, []
        socket.send_fds(channel, [json.dumps(answer).encode()], made)
        for descriptor in received + made:
            os.close(descriptor)


if __name__ == "__main__":
    signal.signal(signal.SIGCHLD, reap)
    furnish(*sys.argv[1:])
    serve(socket.socket(fileno=0))
