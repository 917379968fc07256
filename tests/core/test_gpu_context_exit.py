"""Processes end once their GPU work has: they wait for the driver before any
exit handler tears down its state, so a shader compile still running for the
last submission neither hangs the exit nor corrupts the heap, and the
process ends with its own status however slow or starved of processors the
driver is. A driver that makes no progress ends the process with one line and
status 1, never a signal.

The C++ test program's runs each start with an empty shader cache, so every
shader is compiled afresh, and several run at once on two processors, so the
driver's threads lag behind the main thread (on one processor they never
overlap its exit). The Python scripts run on one processor with an empty
shader cache, so the driver is still compiling and running when they end."""

import os
import resource
import subprocess
import sys
import threading
import time

import pytest
from child_process import read_line, run_to_end
from cpp_program import require_tool, run_copies
from exit_scripts import FREEZE, HEAVY, ONE_CPU, SLEEPING_THREADS, busy_loops, poller_tid
from mutation_support import SANITIZED

# GPU tests whose exit raced the shader compiler of the driver.
FILTER = "CaptureRestore.*:SsrScene.*:*Ssr*:*P5*:*Meta*"
RUNS = 4
CPUS = set(sorted(os.sched_getaffinity(0))[:2])
TIMEOUT = 60  # seconds for all runs together; they take about 10 s


def test_runs_with_fresh_shader_caches_end_with_status_0(tmp_path):
    """Every run ends within the timeout with status 0."""
    require_tool()
    envs, logs = [], []
    for i in range(RUNS):
        cache = tmp_path / f"shader-cache-{i}"
        cache.mkdir()
        envs.append(dict(os.environ, MERVANE_BACKENDS="vulkan", MESA_SHADER_CACHE_DIR=str(cache)))
        logs.append(tmp_path / f"run-{i}.log")
    outcomes = run_copies([f"--gtest_filter={FILTER}"], logs, TIMEOUT, envs=envs,
                          preexec_fn=lambda: os.sched_setaffinity(0, CPUS))
    failed = [(i, o, log.read_text(errors="replace")[-1500:])
              for i, (o, log) in enumerate(zip(outcomes, logs)) if o != 0]
    assert not failed, f"runs {outcomes}; first failure, run {failed[0][0]}:\n{failed[0][2]}"




def run_script(tmp_path, code, timeout):
    script = tmp_path / "script.py"
    script.write_text(code)
    start = time.monotonic()
    status, out, err = run_to_end([sys.executable, str(script)], timeout,
                                  {"MESA_SHADER_CACHE_DIR": str(tmp_path / "shader-cache")},
                                  preexec_fn=lambda: os.sched_setaffinity(0, {ONE_CPU}))
    return status, out, err, time.monotonic() - start


WORK = HEAVY.format(size=1024)  # a second or two of work at exit
ENDINGS = {
    # 10-15 s of work at exit, past the bound without progress.
    "end of script, long work": (HEAVY.format(size=4096), 0),
    "sys.exit(3)": (WORK + "import sys; sys.exit(3)\n", 3),
    "uncaught exception": (WORK + "raise ValueError('the script failed')\n", 1),
    "no GPU used": ("import mervane\n", 0),
}


@pytest.mark.parametrize("ending", ENDINGS)
def test_a_script_ends_with_its_own_status_once_the_gpu_is_done(tmp_path, ending):
    """On one processor, with an empty shader cache, the driver is still
    compiling and running when Python ends: the exit waits for it, silently,
    and the script's status stands."""
    code, want = ENDINGS[ending]
    status, out, err, _ = run_script(tmp_path, code, timeout=240)
    assert status == want, err[-2000:]
    assert "mervane:" not in err


def test_a_stuck_driver_ends_the_process_with_one_line_and_status_1(tmp_path):
    """The driver's threads stop while its queue holds work: after the
    bound without progress the process ends with one line and status 1,
    not a signal, a core file or a second wait."""
    # Both lines are waiting in buffers at exit: Python's, and the C library's
    # (the C library flushes only in an exit handler).
    code = HEAVY.format(size=512) + FREEZE + (
        "import sys, time\n"
        "print('frozen at', time.monotonic(), file=sys.stderr, flush=True)\n"
        "print('from Python')\n"
        "libc.printf(b'from C\\n')\n")
    status, out, err, _ = run_script(tmp_path, code, timeout=90)
    ended = time.monotonic()
    assert out.splitlines() == ["from Python", "from C"]
    assert status == 1, f"status {status}: {err[-2000:]}"
    lines = [line for line in err.splitlines() if line.startswith("mervane:")]
    assert lines == ["mervane: the GPU made no progress for 10 s at exit; ending the process without "
                     "waiting for it"], err[-2000:]
    frozen = float(err.split("frozen at ")[1].split()[0]) if "frozen at " in err else None
    assert frozen is not None, err[-2000:]
    # The bound after the last progress, then a look and the streams' flush.
    assert 10 <= ended - frozen <= 14, f"ended {ended - frozen:.1f} s after the driver stopped"


# A render at nice 19 on one processor, with busy loops beside it in its
# scheduling group once its work is submitted: each of its threads gets about
# 0.5 % of the processor, starved, not stuck. The 0.2 s of CPU its driver
# needs after the last line then take about 75 s.
STARVED = """
import mervane
gi = mervane.ScreenSpaceGI(256, 256)
gi.enable_ssao()
gi.execute()
print("work submitted", flush=True)
"""
BUSY_LOOPS = 3
# How long the starved driver may take to end at the most: longer under the
# sanitizers, whose allocator the driver's threads go through too.
STARVED_TIMEOUT = 600 if SANITIZED else 300


def start_on_one_cpu(tmp_path, code, nice=0, nofile=None):
    """Script `code` running on one processor at `nice`, with at most
    `nofile` descriptors open; not a session of its own, so that busy loops
    of this one compete with it."""
    script = tmp_path / "script.py"
    script.write_text(code)

    def set_up():
        os.sched_setaffinity(0, {ONE_CPU})
        os.nice(nice)
        if nofile:
            resource.setrlimit(resource.RLIMIT_NOFILE, (nofile, resource.getrlimit(resource.RLIMIT_NOFILE)[1]))

    env = dict(os.environ, MERVANE_BACKENDS="vulkan", MESA_SHADER_CACHE_DIR=str(tmp_path / "shader-cache"))
    return subprocess.Popen([sys.executable, str(script)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, preexec_fn=set_up)


# Every descriptor taken once the work is submitted: a program that leaked
# them, or ends on "Too many open files".
ALL_DESCRIPTORS_TAKEN = """
import os
try:
    while True:
        os.open("/dev/null", os.O_RDONLY)
except OSError:
    pass
"""
# What the script does before and after its render, and its descriptor limit:
# threads asleep for good, more than the descriptors it may open, or no
# descriptor left at its end.
BESIDE = {
    "alone": ("", "", None),
    "beside 1,100 sleeping threads at 1,024 descriptors": (SLEEPING_THREADS.format(count=1100), "", 1024),
    "with no descriptor free": ("", ALL_DESCRIPTORS_TAKEN, 1024),
}


@pytest.mark.parametrize("beside", BESIDE)
def test_a_starved_driver_is_waited_for(tmp_path, beside):
    """A render at low priority on a busy processor takes long to end, with
    its driver's threads runnable all along but seldom running; the exit waits
    for it and the script ends with status 0 and no line, however many other
    threads the process has and however few descriptors it may open or has
    left."""
    before, after, nofile = BESIDE[beside]
    proc = start_on_one_cpu(tmp_path, before + STARVED + after, nice=19, nofile=nofile)
    try:
        assert read_line(proc, timeout=120) == "work submitted\n"
        with busy_loops(ONE_CPU, BUSY_LOOPS):
            _, err = proc.communicate(timeout=STARVED_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        _, err = proc.communicate()
        pytest.fail(f"still waiting after {STARVED_TIMEOUT} s: {err[-2000:]}")
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0, err[-2000:]
    assert "mervane:" not in err


# A stuck driver in a starved process: the thread of the wait put in the idle
# class (or none, the whole process at nice 19), the busy loops beside it, for
# how long after the wait began they run at most, and how long after it the
# line may come at the latest. The wait's starved threads are runnable much of
# the time: their waiting, were it counted, would read as the driver's
# progress for as long as the starvation lasts. The loops are started before
# the freeze and spin from it on (starting them takes seconds under the
# sanitizers); where the wait ended before the test saw it begin, the line,
# its time after the freeze and the status are judged all the same.
# The waiting thread in the idle class beside 24 loops looks seldom, if at
# all, and once it has found the stall it needs as long again to write the
# line: the loops stop 20 s after the wait began, and its threads go back to
# the normal class. It waited for a processor all that time, which the wait
# sees, so it finds the stall at its next look and writes the line at once
# (were the time between looks unseen, it would have seen half a second a
# look of the bound, and need the rest).
STARVED_STUCK = {
    "the process at nice 19": (None, 3, 60, 14),
    "the waiting thread at the idle class": ("waiting", 24, 20, 22.5),
    "the poller at the idle class": ("poller", 12, 60, 14),
}


def normal_class(pid):
    """Puts the threads of process `pid` back in the normal scheduling class,
    where they may be (not every user may; threads may end meanwhile)."""
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return
    for tid in tids:
        try:
            os.sched_setscheduler(int(tid), os.SCHED_OTHER, os.sched_param(0))
        except OSError:
            pass


@pytest.mark.parametrize("starved", STARVED_STUCK)
def test_a_stuck_driver_in_a_starved_process_ends_with_one_line_and_status_1(tmp_path, starved):
    """The driver's threads stop while its queue holds work, in a process
    starved of the processor: the wait's own threads are not taken for the
    driver's, and the one line comes soon after the bound, then status 1."""
    idle, loops, starve_for, latest = STARVED_STUCK[starved]
    code = HEAVY.format(size=512) + FREEZE + 'import time\nprint("frozen at", time.monotonic(), flush=True)\n'
    proc = start_on_one_cpu(tmp_path, code, nice=0 if idle else 19)
    lines = []  # (when, line) of its standard error

    def read_stderr():
        for line in proc.stderr:
            lines.append((time.monotonic(), line))

    def within_a_minute(look):
        """What `look` finds, looking until the process ends or a minute after the freeze."""
        while not (found := look()) and proc.poll() is None and time.monotonic() < frozen + 60:
            time.sleep(0.01)
        return found

    reader = threading.Thread(target=read_stderr, daemon=True)
    try:
        with busy_loops(ONE_CPU, loops, held=True) as release:
            frozen_line = read_line(proc, timeout=120)
            assert frozen_line.startswith("frozen at "), frozen_line
            frozen = float(frozen_line.split()[2])  # the system's clock, the same in both processes
            release()
            reader.start()
            poller = within_a_minute(lambda: poller_tid(proc.pid))
            began = time.monotonic()
            # Unseen only where the wait had ended before the first look for it.
            assert poller or proc.poll() is not None, \
                f"no wait a minute after the freeze: {''.join(l for _, l in lines)[-2000:]}"
            if poller and idle:
                os.sched_setscheduler(proc.pid if idle == "waiting" else poller, os.SCHED_IDLE, os.sched_param(0))
            while (poller and not any("mervane:" in line for _, line in lines)
                   and time.monotonic() < began + starve_for):
                time.sleep(0.05)
        if idle:
            normal_class(proc.pid)
        # The loops stopped: a starved thread of an ending process must run to end.
        status = proc.wait(timeout=60)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    reader.join()
    err = "".join(line for _, line in lines)
    ended = [when for when, line in lines if line.startswith("mervane:")]
    assert ended, f"no line: the wait's own threads taken for the driver's? {err[-2000:]}"
    assert [line for _, line in lines if line.startswith("mervane:")] == [
        "mervane: the GPU made no progress for 10 s at exit; ending the process without waiting for it\n"], err[-2000:]
    assert ended[0] - frozen >= 10, f"the line came {ended[0] - frozen:.1f} s after the driver stopped"
    if poller:
        assert ended[0] - began <= latest, \
            f"the line came {ended[0] - began:.1f} s after the wait began, not within {latest} s"
    assert status == 1, f"status {status}: {err[-2000:]}"
