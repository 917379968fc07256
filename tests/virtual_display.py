"""The virtual X server that the window tests and benchmarks draw on. Every
Xvfb of the project is started here.

Without -noreset the server resets whenever its last client disconnects (a
viewer that ended, one xdotool call) and refuses connections while it does,
so the next viewer fails to open the display."""

import os
import shutil
import subprocess

XVFB_ARGS = ("-noreset", "-screen", "0", "1280x1024x24", "-nolisten", "tcp")


class XvfbUnavailable(RuntimeError):
    """No Xvfb could be started here."""


def start_xvfb():
    """(server process, display name) of a new Xvfb on a free display."""
    if shutil.which("Xvfb") is None:
        raise XvfbUnavailable("no Xvfb binary: the window tests need a virtual X server")
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), *XVFB_ARGS], pass_fds=(write_fd,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        server.kill()
        server.wait()
        raise XvfbUnavailable("Xvfb did not report a display")
    return server, ":" + number


def stop_xvfb(server):
    server.terminate()
    server.wait(timeout=10)
