"""The C++ test program of the build whose module is imported, and copies of
it run side by side."""

import os
import signal
import subprocess
import time
from pathlib import Path

import mervane
import pytest

REPO = Path(__file__).resolve().parents[1]
# A development build keeps the module under <build>/python/mervane; the
# installed module of scripts/run.sh leaves its tools in build/cmake.
_TOOLS = [Path(mervane.__file__).resolve().parent.parent.parent / "mervane_cpp_tests",
          REPO / "build" / "cmake" / "mervane_cpp_tests"]
TOOL = next((t for t in _TOOLS if t.exists()), _TOOLS[0])


def require_tool():
    if not TOOL.exists():
        pytest.skip(f"{TOOL.name} is not built (C++ tests off)")


def run_copies(args, logs, timeout, envs=None, cwd=None, preexec_fn=None):
    """Starts one copy of the program with `args` per log file, all at once,
    each writing its output to its log (and run with envs[i] if given).
    Returns each copy's exit status, or "hung" for a copy still running
    `timeout` seconds after the start (killed with what it started)."""
    procs = []
    for i, log in enumerate(logs):
        with open(log, "wb") as out:
            procs.append(subprocess.Popen([str(TOOL), *args], env=envs[i] if envs else None, cwd=cwd, stdout=out,
                                          stderr=subprocess.STDOUT, start_new_session=True, preexec_fn=preexec_fn))
    deadline = time.monotonic() + timeout
    outcomes = []
    for proc in procs:
        try:
            outcomes.append(proc.wait(timeout=max(deadline - time.monotonic(), 0.1)))
        except subprocess.TimeoutExpired:
            os.killpg(proc.pid, signal.SIGKILL)
            proc.wait()
            outcomes.append("hung")
    return outcomes
