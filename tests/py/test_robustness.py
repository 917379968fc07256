"""Robustness sweep: every function, class, method and property of
`mervane._mervane`, called with the hostile-argument tables of
robustness_cases.py, answers with an ordinary Python exception (or a result):
never a crash, an abort, a hang, a PanicException or a SystemError.

Each target runs in its own child process, so a crash is seen as the child's
exit status and blamed on the call that was running; the child is then
restarted after that call, so one fault does not hide the next.
"""

import concurrent.futures
import os
import signal
import subprocess
import sys
from pathlib import Path

import pytest

import mervane
import robustness_cases
from mervane import _mervane

CASES = Path(__file__).with_name("robustness_cases.py")
TARGETS = list(_mervane.__all__[2:])
PROCESS_TIMEOUT = 300  # safety net; single calls are limited inside the child
MAX_LISTED = 25
MAX_RESTARTS = 25  # a shard that keeps crashing is not restarted for ever


def _child_env():
    env = dict(os.environ)
    package_root = str(Path(mervane.__file__).resolve().parent.parent)
    env["PYTHONPATH"] = os.pathsep.join(filter(None, [package_root, env.get("PYTHONPATH")]))
    env.setdefault("MERVANE_BACKENDS", "vulkan")
    env["OPENBLAS_NUM_THREADS"] = "1"  # NumPy's thread pool costs more than the cases at start-up
    return env


def _exit_text(code, stderr):
    if "Timeout (" in stderr:
        return "hang (no return within the call time limit)"
    if code < 0:
        try:
            return f"killed by {signal.Signals(-code).name}"
        except ValueError:
            return f"killed by signal {-code}"
    return f"exit status {code}"


def _text(data):
    """Output kept by a timed-out run: bytes or text, whichever it holds."""
    if isinstance(data, bytes):
        return data.decode("utf-8", "backslashreplace")
    return data or ""


def _tail(text, lines=12):
    return "\n      ".join(text.strip().splitlines()[-lines:])


def sweep_target(target, shard, cwd):
    """Runs every case of one shard of `target`; returns (number of cases
    seen, faults)."""
    faults, resume, count = [], [], 0
    while True:
        cmd = [sys.executable, str(CASES), target, *map(str, shard), *resume]
        try:
            proc = subprocess.run(cmd, cwd=cwd, env=_child_env(), capture_output=True, text=True,
                                  errors="backslashreplace", timeout=PROCESS_TIMEOUT)
            stdout, stderr, code = proc.stdout, proc.stderr, proc.returncode
        except subprocess.TimeoutExpired as e:
            stdout, stderr = (_text(e.stdout), _text(e.stderr))
            code = None
        started, finished = None, False
        for line in stdout.splitlines():
            kind, _, rest = line.partition(" ")
            if kind == "S":
                index, _, desc = rest.partition(" ")
                started = (int(index), desc)
                count = max(count, int(index) + 1)
            elif kind == "R":
                index, verdict, detail = (rest.split(" ", 2) + [""])[:3]
                if verdict == "bad":
                    faults.append(f"{started[1]}: {detail}")
                started = None
            elif kind == "DONE":
                finished = True
        if finished:
            if code != 0:
                faults.append(f"process end: {_exit_text(code, stderr) if code else 'timeout'}\n"
                              f"      {_tail(stderr)}")
            return count, faults
        what = "process timeout" if code is None else _exit_text(code, stderr)
        if started is None:  # died outside a call (import or case generation)
            faults.append(f"outside any call: {what}\n      {_tail(stderr)}")
            return count, faults
        faults.append(f"{started[1]}: {what}\n      {_tail(stderr)}")
        if len(faults) >= MAX_RESTARTS:
            faults.append(f"stopped after {MAX_RESTARTS} faults")
            return count, faults
        resume = [target, str(started[0])]


@pytest.fixture(scope="module")
def sweep(request, tmp_path_factory):
    """Results of the selected targets, swept in parallel child processes."""
    selected = [item.callspec.params["target"] for item in request.session.items
                if item.module is request.module and hasattr(item, "callspec")]
    workers = max(1, min(8, os.cpu_count() or 1))
    jobs = [(t, (k, n)) for t in selected for n in [robustness_cases.SHARDS.get(t, 1)] for k in range(n)]
    jobs.sort(key=lambda job: -job[1][1])  # the slow, split targets first
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        futures = [(t, pool.submit(sweep_target, t, shard, tmp_path_factory.mktemp("sweep")))
                   for t, shard in jobs]
        results = {t: (0, []) for t in selected}
        for t, f in futures:
            count, faults = f.result()
            results[t] = (max(results[t][0], count), results[t][1] + faults)
        return results


@pytest.mark.parametrize("target", TARGETS)
def test_hostile_arguments_raise_python_exceptions(target, sweep):
    """Every hostile call of the target returns or raises an Exception that is
    not SystemError; the child process neither crashes nor hangs."""
    count, faults = sweep[target]
    assert count >= 3, f"{target}: only {count} cases ran"
    listed = "\n  ".join(faults[:MAX_LISTED])
    more = f"\n  ... and {len(faults) - MAX_LISTED} more" if len(faults) > MAX_LISTED else ""
    assert not faults, f"{len(faults)} of {count} calls of {target} misbehaved:\n  {listed}{more}"
