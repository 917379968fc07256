"""What the wait for the GPU at exit costs and how it ends, on one processor
with an empty shader cache, in these cases:

  slow     a 2048x2048 ScreenSpaceGI script alone: the driver works at full speed
  starved  a 512x512 one at nice 19, three busy loops beside it once its work
           is submitted: each of its threads gets about 0.5 % of the processor
  stuck    a 512x512 one whose other threads all stop once its work is
           submitted: the wait gives up after its bound
  stuck-N  the same with N threads in the process (10, 300, 2000), the others
           asleep: what the wait costs with many threads to look at
  many-N   a 256x256 SSAO one beside 1,100 sleeping threads, at most N
           descriptors open (1024, 20000), starved as above

For each: the status, the seconds from the script's last line to its end, the
"mervane:" lines, the CPU the wait's own threads (the main thread and the
"mervane-settle" poller) took per second of the wait, read every 50 ms from
/proc by this process on another processor where there is one, and the
threads in the process as the wait began.

    .venv/bin/python bench/bench_exit_wait.py [slow|starved|stuck|stuck-N|many-N ...]
"""

import os
import pathlib
import resource
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from exit_scripts import FREEZE, HEAVY, SLEEPING_THREADS, busy_loops, poller_tid  # noqa: E402

SCRIPT = HEAVY + 'import time\nprint("work submitted", time.monotonic(), flush=True)\n'
SSAO = """
import mervane, time
gi = mervane.ScreenSpaceGI(256, 256)
gi.enable_ssao()
gi.execute()
print("work submitted", time.monotonic(), flush=True)
"""

# name: (script, busy loops beside it, descriptor limit)
CASES = {
    "slow": (SCRIPT.format(size=2048), 0, None),
    "starved": (SCRIPT.format(size=512), 3, None),
    "stuck": (SCRIPT.format(size=512) + FREEZE, 0, None),
}
# Sleeping threads until the process has N, the wait's poller with them.
for _count in (10, 300, 2000):
    CASES[f"stuck-{_count}"] = (SCRIPT.format(size=512) + "import os\n" + SLEEPING_THREADS.format(
        count=f'{_count} - 1 - len(os.listdir("/proc/self/task"))') + FREEZE, 0, None)
for _nofile in (1024, 20000):
    CASES[f"many-{_nofile}"] = (SLEEPING_THREADS.format(count=1100) + SSAO, 3, _nofile)

CPUS = sorted(os.sched_getaffinity(0))
CHILD_CPU = CPUS[0]


def on_cpu_ns(pid, tid):
    """Nanoseconds thread `tid` of `pid` has run, or None once it has ended."""
    try:
        with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return None


class WaitCpu:
    """Samples the wait's threads of `pid` until it ends."""

    def __init__(self, pid):
        self.pid, self.first, self.last, self.threads = pid, None, None, None
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        poller = None
        while True:
            if poller is None and (poller := poller_tid(self.pid)) is not None:
                try:
                    self.threads = len(os.listdir(f"/proc/{self.pid}/task"))
                except OSError:
                    pass
            if poller is not None:
                main, other = on_cpu_ns(self.pid, self.pid), on_cpu_ns(self.pid, poller)
                if main is None or other is None:
                    return
                sample = (time.monotonic(), main + other)
                self.first = self.first or sample
                self.last = sample
            elif not os.path.exists(f"/proc/{self.pid}/task"):
                return
            time.sleep(0.05)

    def ms_per_s(self):
        self.thread.join()
        if not self.first or self.last[0] - self.first[0] < 0.5:
            return None
        return (self.last[1] - self.first[1]) / 1e6 / (self.last[0] - self.first[0])


def run(name):
    code, loops, nofile = CASES[name]
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, "script.py")
        with open(script, "w") as f:
            f.write(code)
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
        with busy_loops(CHILD_CPU, loops):
            cpu = WaitCpu(proc.pid)
            _, err = proc.communicate(timeout=900)
        seconds = time.monotonic() - submitted
    lines = [l for l in err.splitlines() if l.startswith("mervane:")]
    return proc.returncode, seconds, len(lines), cpu.ms_per_s(), cpu.threads


def main():
    if len(CPUS) > 1:
        os.sched_setaffinity(0, set(CPUS[1:]))
    names = sys.argv[1:] or list(CASES)
    print(f"{'case':11} {'status':>6} {'s after last line':>18} {'mervane: lines':>15} {'wait CPU ms/s':>14} "
          f"{'threads':>8}")
    for name in names:
        status, seconds, lines, cpu, threads = run(name)
        cpu_text = "n/a" if cpu is None else f"{cpu:.2f}"
        print(f"{name:11} {status:>6} {seconds:18.1f} {lines:>15} {cpu_text:>14} {threads or 'n/a':>8}", flush=True)


if __name__ == "__main__":
    main()
