"""The C++ test program ends once its tests have: it waits for the GPU before
any exit handler tears down the driver's state, so a shader compile still
running for the last submission neither hangs the exit nor corrupts the heap.
Each run starts with an empty shader cache, so every shader is compiled
afresh, and several run at once on two processors, so the driver's threads
lag behind the main thread (on one processor they never overlap its exit)."""

import os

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
