"""Scripts that end while the GPU still works on what they submitted, and
busy loops to starve them, for the exit tests and the exit-wait benchmark."""

import contextlib
import os
import subprocess
import sys

# The processor the exit tests pin their scripts and busy loops to.
ONE_CPU = min(os.sched_getaffinity(0))

# A Python script that ends while the driver still works on what it submitted.
HEAVY = """
import mervane
gi = mervane.ScreenSpaceGI({size}, {size})
gi.enable_ssao()
gi.enable_ssgi()
gi.enable_ssr()
gi.execute()
"""

# Every thread but the main one stops for good, the driver's included: they
# wait in pause() inside a SIGSYS handler (the driver's threads block every
# other signal).
FREEZE = """
import ctypes, os, signal, threading
libc = ctypes.CDLL(None)
libc.signal.restype = ctypes.c_void_p
libc.signal.argtypes = [ctypes.c_int, ctypes.c_void_p]
libc.signal(signal.SIGSYS, ctypes.cast(libc.pause, ctypes.c_void_p))
for tid in map(int, os.listdir("/proc/self/task")):
    if tid != threading.get_native_id():
        libc.tgkill(os.getpid(), tid, signal.SIGSYS)
"""

# `{count}` more threads, asleep until the process ends, as in a thread pool
# or a server.
SLEEPING_THREADS = """
import threading
asleep = threading.Event()
for _ in range({count}):
    threading.Thread(target=asleep.wait, daemon=True).start()
"""


# A busy loop: it spins once its standard input ends.
SPIN = "import sys\nsys.stdin.buffer.read()\nwhile True: pass\n"


@contextlib.contextmanager
def busy_loops(cpu, count, held=False):
    """`count` processes spinning on processor `cpu` until the block ends,
    from its start, or, `held`, from the call of the `release` it is given:
    they are started before, blocked on a pipe, so that releasing them takes
    a close where starting them takes seconds under the sanitizers.
    They share the caller's session: the kernel shares a processor between
    sessions first, so only there do they compete with the caller's children."""
    loops = []
    read_end, write_end = os.pipe()

    def release():
        nonlocal write_end
        if write_end is not None:
            os.close(write_end)
            write_end = None

    try:
        try:
            for _ in range(count):
                loops.append(subprocess.Popen([sys.executable, "-c", SPIN], stdin=read_end,
                                              preexec_fn=lambda: os.sched_setaffinity(0, {cpu})))
        finally:
            os.close(read_end)
        if not held:
            release()
        yield release
    finally:
        # All killed first: each waits for its turn on the processor to end.
        for loop in loops:
            loop.kill()
        release()
        for loop in loops:
            loop.wait()


def poller_tid(pid):
    """The thread of process `pid` that polls the device while it waits at
    exit ("mervane-settle", named as the wait begins), or None."""
    try:
        for tid in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() == "mervane-settle":
                    return int(tid)
    except OSError:
        pass
    return None
