"""What the wait for the GPU at exit costs and how it ends, on one processor
with an empty shader cache, in these cases:

  slow       a 2048x2048 ScreenSpaceGI script alone: the driver works at full
             speed
  starved    a 512x512 one at nice 19, three busy loops beside it once its
             work is submitted: each of its threads gets about 0.5 % of the
             processor
  stuck      a 512x512 one whose other threads all stop once its work is
             submitted: the wait gives up after its bound
  stuck-N    the same with N threads in the process (10, 300, 2000, 5000), the
             others asleep: what the wait costs with many threads to look at
  wake-10ms  stuck with 2,000 threads, 200 of them native ones waking every
             10 ms after the interpreter has finished
  wake-1ms   the same, the 200 waking every 1 ms
  lib-100ms  the same, 1,000 native ones waking every 100 ms
  spawn-2ms  stuck with 2,000 threads and 4 native ones each starting, every
             2 ms, one that lives 3 ms
  many-N     a 256x256 SSAO one beside 1,100 sleeping threads, at most N
             descriptors open (1024, 20000), starved as above
  no-fds     a 256x256 SSAO one that then opens descriptors until none is
             left, at most 1024, starved as above

The native threads (bench/exit_wait_threads.c, built here with the system cc)
block every signal, so the stuck cases' freeze leaves them running. A wait
that takes them for the driver's progress never ends: the cases with them are
killed 20 s after the wait began (120 s after the script's last line where it
has not), the other stuck ones 60 s after that line (once a wait has ended,
the driver's exit handlers may join its stopped threads for good); status "-".

For each: the status, the seconds from the script's last line to its end, the
"mervane:" lines, the CPU the wait's own threads (the main thread and the
"mervane-settle" poller) took per second of the wait, read every 50 ms from
/proc by this process on another processor where there is one: from the
first read after the poller appeared ("polling"), and from the module's exit
handler's start, its first look included ("whole"); the CPU of the process's
other threads per second over the reads ("others", from the process's clock
ticks, ended threads included); the threads in the process as the wait
began; and the seconds from then to the last read of the wait's threads.

    .venv/bin/python bench/bench_exit_wait.py [CASE ...]
"""

import ctypes
import hashlib
import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import threading
import time

BENCH = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(BENCH.parent / "tests"))
from exit_scripts import FREEZE, HEAVY, SLEEPING_THREADS, busy_loops, poller_tid  # noqa: E402

SCRIPT = HEAVY + 'import time\nprint("work submitted", time.monotonic(), flush=True)\n'
SSAO = """
import mervane, time
gi = mervane.ScreenSpaceGI(256, 256)
gi.enable_ssao()
gi.execute()
print("work submitted", time.monotonic(), flush=True)
"""
# Loads the native threads' library, `threads` in the script, and marks the
# start of the wait on stderr: the module's exit handler was registered as it
# was imported, and Py_AtExit runs the last registered first.
NATIVE = """
import ctypes
threads = ctypes.CDLL({library!r})
threads.start_waking.argtypes = [ctypes.c_int, ctypes.c_long]
threads.start_spawners.argtypes = [ctypes.c_int, ctypes.c_long, ctypes.c_long]
ctypes.pythonapi.Py_AtExit.argtypes = [ctypes.c_void_p]
ctypes.pythonapi.Py_AtExit(ctypes.cast(threads.mark_wait_began, ctypes.c_void_p))
"""
EXHAUST_DESCRIPTORS = """
import os
try:
    while True:
        os.open("/dev/null", os.O_RDONLY)
except OSError:
    pass
"""
# When a case is killed: (seconds after the wait began, seconds after the
# script's last line); None for never. A stuck driver's exit handlers may join
# its stopped threads for good; a wait that takes native threads for progress
# never ends, and theirs may begin late.
NO_LIMIT = (None, 900.0)
STUCK_LIMIT = (None, 60.0)
NATIVE_LIMIT = (20.0, 120.0)


def sleeping_up_to(count, native=0):
    """Sleeping threads until the process has `count`, the wait's poller and
    `native` threads yet to start with them."""
    return "import os\n" + SLEEPING_THREADS.format(
        count=f'{count} - 1 - {native} - len(os.listdir("/proc/self/task"))')


# name: (script, busy loops beside it, descriptor limit, when it is killed);
# "{native}" stands for NATIVE.
CASES = {
    "slow": (SCRIPT.format(size=2048) + "{native}", 0, None, NO_LIMIT),
    "starved": (SCRIPT.format(size=512) + "{native}", 3, None, NO_LIMIT),
    "stuck": (SCRIPT.format(size=512) + "{native}" + FREEZE, 0, None, STUCK_LIMIT),
}
# The sleeping threads are started before the render, all but a few: starting
# thousands takes long enough for the driver to end its work before the freeze.
def stuck(count, native=0):
    """A stuck render in a process of `count` threads, `native` of them yet to start."""
    return (sleeping_up_to(f"{count} - 64", native) + SCRIPT.format(size=512) + "{native}" +
            sleeping_up_to(count, native) + FREEZE)


for _count in (10, 300, 2000, 5000):
    CASES[f"stuck-{_count}"] = (stuck(_count), 0, None, STUCK_LIMIT)
# Native threads start once the others are frozen.
for _name, _native, _start in (("wake-10ms", 200, "threads.start_waking(200, 10_000)"),
                               ("wake-1ms", 200, "threads.start_waking(200, 1_000)"),
                               ("lib-100ms", 1000, "threads.start_waking(1000, 100_000)"),
                               ("spawn-2ms", 4, "threads.start_spawners(4, 2_000, 3_000)")):
    CASES[_name] = (stuck(2000, _native) +
                    f"assert {_start} == {_native}\n", 0, None, NATIVE_LIMIT)
for _nofile in (1024, 20000):
    CASES[f"many-{_nofile}"] = (SLEEPING_THREADS.format(count=1100) + SSAO + "{native}", 3, _nofile, NO_LIMIT)
CASES["no-fds"] = (SSAO + "{native}" + EXHAUST_DESCRIPTORS, 3, 1024, NO_LIMIT)

CPUS = sorted(os.sched_getaffinity(0))
CHILD_CPU = CPUS[0]
TICK_NS = 1e9 / os.sysconf("SC_CLK_TCK")


def native_library():
    """bench/exit_wait_threads.c built with the system cc, kept in the
    temporary folder by the hash of its source."""
    source = BENCH / "exit_wait_threads.c"
    digest = hashlib.sha256(source.read_bytes()).hexdigest()[:16]
    library = pathlib.Path(tempfile.gettempdir()) / f"mervane-bench-{digest}" / "exit_wait_threads.so"
    if not library.exists():
        library.parent.mkdir(exist_ok=True)
        partial = library.with_suffix(f".{os.getpid()}.so")
        subprocess.run(["cc", "-O2", "-Wall", "-shared", "-fPIC", "-pthread", "-o", str(partial), str(source)],
                       check=True)
        os.replace(partial, library)
    ctypes.CDLL(str(library))  # loads here as it will in the scripts
    return str(library)


def on_cpu_ns(pid, tid):
    """Nanoseconds thread `tid` of `pid` has run, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


def process_cpu_ns(pid):
    """Nanoseconds all threads of `pid` have run, ended ones included, in
    clock ticks; None once it has ended."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) * TICK_NS
    except (OSError, ValueError, IndexError):
        return None


class WaitCpu:
    """Samples the wait's threads of `pid` until it ends or stop() is called:
    (time, main thread's CPU, poller's CPU, the process's CPU)."""

    def __init__(self, pid):
        self.pid, self.first, self.last, self.threads = pid, None, None, None
        self.began = None  # when the poller was first seen
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        poller = None
        while not self.stopped.is_set():
            if poller is None and (poller := poller_tid(self.pid)) is not None:
                self.began = time.monotonic()
                try:
                    self.threads = len(os.listdir(f"/proc/{self.pid}/task"))
                except OSError:
                    pass
            if poller is not None:
                sample = (time.monotonic(), on_cpu_ns(self.pid, self.pid), on_cpu_ns(self.pid, poller),
                          process_cpu_ns(self.pid))
                if None in sample or self.stopped.is_set():
                    return
                self.first = self.first or sample
                self.last = sample
            elif not os.path.exists(f"/proc/{self.pid}/task"):
                return
            time.sleep(0.05)

    def stop(self):
        self.stopped.set()

    def figures(self, began):
        """ms per s of the wait's threads from the first read, from `began`
        ((monotonic ns, main thread's CPU ns) as the wait began) when known,
        and of the other threads over the reads; then the seconds from the
        wait's start to the last read. None where not known."""
        self.thread.join()
        if not self.first or self.last[0] - self.first[0] < 0.5:
            return None, None, None, None
        span = self.last[0] - self.first[0]
        wait = (self.last[1] + self.last[2] - self.first[1] - self.first[2]) / 1e6
        others = max(0.0, (self.last[3] - self.first[3]) / 1e6 - wait)
        whole, seconds = None, span
        if began:
            seconds = self.last[0] - began[0] / 1e9
            whole = (self.last[1] - began[1] + self.last[2]) / 1e6 / seconds
        return wait / span, whole, others / span, seconds


def run(name, library):
    code, loops, nofile, limit = CASES[name]
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "script.py")
        with open(script, "w") as f:
            f.write(code.replace("{native}", NATIVE.format(library=library)))
        env = dict(os.environ, MERVANE_BACKENDS="vulkan", MESA_SHADER_CACHE_DIR=os.path.join(tmp, "cache"))

        def child_setup():
            os.sched_setaffinity(0, {CHILD_CPU})
            if loops:
                os.nice(19)
            if nofile:
                resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

        proc = subprocess.Popen([sys.executable, script], env=env, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, preexec_fn=child_setup)
        line = proc.stdout.readline().split()
        submitted = float(line[2]) if line[:2] == ["work", "submitted"] else time.monotonic()
        status = None
        after_began, after_line = limit
        with busy_loops(CHILD_CPU, loops):
            cpu = WaitCpu(proc.pid)
            while True:
                deadline = submitted + after_line
                if after_began is not None and cpu.began is not None:
                    deadline = min(deadline, cpu.began + after_began)
                try:
                    _, err = proc.communicate(timeout=min(0.5, max(0.0, deadline - time.monotonic())))
                    status = proc.returncode
                    break
                except subprocess.TimeoutExpired:
                    if time.monotonic() >= deadline:
                        cpu.stop()
                        proc.kill()
                        _, err = proc.communicate()
                        break
        seconds = time.monotonic() - submitted
    lines = [l for l in err.splitlines() if l.startswith("mervane:")]
    began = next(((int(l.split()[1]), int(l.split()[2])) for l in err.splitlines()
                  if l.startswith("bench-wait-began ")), None)
    return (status, seconds, len(lines), *cpu.figures(began), cpu.threads)


def main():
    if len(CPUS) > 1:
        os.sched_setaffinity(0, set(CPUS[1:]))
    names = sys.argv[1:] or list(CASES)
    if unknown := [n for n in names if n not in CASES]:
        sys.exit(f"unknown cases: {' '.join(unknown)}; known: {' '.join(CASES)}")
    library = native_library()
    print(f"{'case':11} {'status':>6} {'s after last line':>18} {'mervane: lines':>15} "
          f"{'wait CPU ms/s: polling':>23} {'whole':>6} {'others ms/s':>12} {'threads':>8} {'wait s':>7}")

    def text(value):
        return "n/a" if value is None else f"{value:.2f}"

    for name in names:
        status, seconds, lines, polling, whole, others, wait_seconds, threads = run(name, library)
        print(f"{name:11} {'-' if status is None else status:>6} {seconds:18.1f} {lines:>15} {text(polling):>23} "
              f"{text(whole):>6} {text(others):>12} {threads or 'n/a':>8} {text(wait_seconds):>7}", flush=True)


if __name__ == "__main__":
    main()
