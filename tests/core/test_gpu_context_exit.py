"""The C++ test program ends once its tests have: it waits for the GPU before
any exit handler tears down the driver's state, so a shader compile still
running for the last submission neither hangs the exit nor corrupts the heap.
Each run starts with an empty shader cache, so every shader is compiled
afresh, and several run at once on two processors, so the driver's threads
lag behind the main thread (on one processor they never overlap its exit)."""

import os
import signal
import subprocess
import time
from pathlib import Path

import pytest

import mervane

REPO = Path(__file__).resolve().parents[2]
# A development build keeps the module under <build>/python/mervane; the
# installed module of scripts/run.sh leaves its tools in build/cmake.
_TOOLS = [Path(mervane.__file__).resolve().parent.parent.parent / "mervane_cpp_tests",
          REPO / "build" / "cmake" / "mervane_cpp_tests"]
TOOL = next((t for t in _TOOLS if t.exists()), _TOOLS[0])

# GPU tests whose exit raced the shader compiler of the driver.
FILTER = "CaptureRestore.*:SsrScene.*:*Ssr*:*P5*:*Meta*"
RUNS = 4
CPUS = set(sorted(os.sched_getaffinity(0))[:2])
TIMEOUT = 60  # seconds for all runs together; they take about 10 s


def test_runs_with_fresh_shader_caches_end_with_status_0(tmp_path):
    """Every run ends within the timeout with status 0."""
    if not TOOL.exists():
        pytest.skip(f"{TOOL.name} is not built (C++ tests off)")
    runs = []
    for i in range(RUNS):
        cache = tmp_path / f"shader-cache-{i}"
        cache.mkdir()
        log = tmp_path / f"run-{i}.log"
        env = dict(os.environ, MERVANE_BACKENDS="vulkan", MESA_SHADER_CACHE_DIR=str(cache))
        with open(log, "wb") as out:
            proc = subprocess.Popen([str(TOOL), f"--gtest_filter={FILTER}"], env=env, stdout=out,
                                    stderr=subprocess.STDOUT, start_new_session=True,
                                    preexec_fn=lambda: os.sched_setaffinity(0, CPUS))
        runs.append((proc, log))

    deadline = time.monotonic() + TIMEOUT
    outcomes = []
    for proc, log in runs:
        try:
            outcomes.append(proc.wait(timeout=max(deadline - time.monotonic(), 0.1)))
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            outcomes.append("hung")
    failed = [(i, o, log.read_text(errors="replace")[-1500:])
              for i, (o, (_, log)) in enumerate(zip(outcomes, runs)) if o != 0]
    assert not failed, f"runs {outcomes}; first failure, run {failed[0][0]}:\n{failed[0][2]}"
