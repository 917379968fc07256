"""A call in a child made by fork(), for scripts that fork while threads of
theirs use the GPU: what the child wrote and how it ended, within time limits,
so a child that hangs is reported instead of waited for."""

import os
import select
import signal
import time


def run_forked(write, end, timeout=60.0):
    """(text, ending) of a child that writes the text `write()` returns to a
    pipe and then calls `end()` (which must not return: sys.exit, os._exit).
    `ending` is the child's exit code, or "hung" when it wrote nothing for
    `timeout` seconds or had not ended `timeout` seconds after its writing."""
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        try:
            os.write(w, write().encode())
        finally:
            os.close(w)
            end()
    os.close(w)
    text = b""
    while select.select([r], [], [], timeout)[0]:
        chunk = os.read(r, 65536)
        if not chunk:
            break
        text += chunk
    os.close(r)
    deadline = time.monotonic() + timeout
    while True:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done:
            return text.decode(), os.waitstatus_to_exitcode(status)
        if time.monotonic() > deadline:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            return text.decode(), "hung"
        time.sleep(0.05)
