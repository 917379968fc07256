"""A process that exits right after submitting GPU work ends cleanly.

ScreenSpaceGI.execute returns once its frame is submitted; the driver may
still be compiling and running it when the interpreter exits. Each child gets
an empty shader cache of its own, so the driver compiles every pipeline at
the first frame and the window in which exit races the driver is wide, as on
a busy machine."""

import concurrent.futures
import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

import mervane

CHILDREN = 24

CASES = {
    "ssao-ssgi-after-resize": (
        "g = mervane.ScreenSpaceGI(48, 40)\n"
        "g.resize(20, 12)\n"
        "g.enable_ssao()\n"
        "g.enable_ssgi()\n"
        "g.execute()\n"
        "g.execute()\n"
    ),
    # The object is gone before exit: its textures are released while the
    # queue may still use them.
    "released-before-exit": (
        "g = mervane.ScreenSpaceGI(32, 24)\n"
        "g.enable_ssr()\n"
        "g.enable_ssgi()\n"
        "g.execute()\n"
        "del g\n"
    ),
}


def _env(cache_dir):
    env = dict(os.environ)
    package_root = str(Path(mervane.__file__).resolve().parent.parent)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    env.setdefault("MERVANE_BACKENDS", "vulkan")
    env["MESA_SHADER_CACHE_DIR"] = str(cache_dir)
    env["OPENBLAS_NUM_THREADS"] = "1"
    return env


def _run(code, cache_dir):
    proc = subprocess.run([sys.executable, "-c", "import mervane\n" + code], env=_env(cache_dir),
                          capture_output=True, text=True, errors="backslashreplace", timeout=240)
    if proc.returncode == 0:
        return None
    code = proc.returncode
    what = f"killed by {signal.Signals(-code).name}" if code < 0 else f"exit status {code}"
    return f"{what}: {proc.stderr.strip()[-400:]}"


@pytest.mark.parametrize("case", sorted(CASES))
def test_children_exiting_after_submitting_work_end_cleanly(case, tmp_path):
    workers = max(2, min(8, os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        outcomes = list(pool.map(lambda i: _run(CASES[case], tmp_path / f"cache{i}"), range(CHILDREN)))
    faults = [f"child {i}: {text}" for i, text in enumerate(outcomes) if text]
    assert not faults, f"{len(faults)} of {CHILDREN} children failed:\n" + "\n".join(faults[:5])


def test_a_forked_child_exiting_normally_does_not_wait_for_the_parents_work(tmp_path):
    # The child has the parent's device but none of the driver's threads: a
    # wait for the queue there never ends. How the driver's exit handlers fare
    # in such a child is theirs; the child must end.
    code = (
        "import os, sys\n"
        "g = mervane.ScreenSpaceGI(48, 40)\n"
        "g.enable_ssao()\n"
        "g.enable_ssgi()\n"
        "g.execute()\n"
        "pid = os.fork()\n"
        "if pid == 0:\n"
        "    sys.exit(0)\n"
        "os.waitpid(pid, 0)\n"
    )
    proc = subprocess.run([sys.executable, "-c", "import mervane\n" + code], env=_env(tmp_path / "cache"),
                          capture_output=True, timeout=60)
    assert proc.returncode == 0, proc.stderr.decode(errors="backslashreplace")[-400:]
