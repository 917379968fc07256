"""Processes end once their GPU work has: they wait for the driver before any
exit handler tears down its state, so a shader compile still running for the
last submission neither hangs the exit nor corrupts the heap, and the
process ends with its own status however slow the driver is. A driver that
makes no progress ends the process with one line and status 1, never a
signal.

The C++ test program's runs each start with an empty shader cache, so every
shader is compiled afresh, and several run at once on two processors, so the
driver's threads lag behind the main thread (on one processor they never
overlap its exit). The Python scripts run on one processor with an empty
shader cache, so the driver is still compiling and running when they end."""

import os
import sys
import time

import pytest
from child_process import run_to_end
from cpp_program import require_tool, run_copies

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

ONE_CPU = min(os.sched_getaffinity(0))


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
    status, out, err, seconds = run_script(
        tmp_path, HEAVY.format(size=512) + FREEZE + "print('from Python')\nlibc.printf(b'from C\\n')\n",
        timeout=90)
    assert out.splitlines() == ["from Python", "from C"]
    assert status == 1, f"status {status}: {err[-2000:]}"
    lines = [line for line in err.splitlines() if line.startswith("mervane:")]
    assert lines == ["mervane: the GPU made no progress for 10 s at exit; ending the process without "
                     "waiting for it"], err[-2000:]
    assert seconds >= 10
