"""scripts/sanitize_pytest.sh: a test process that crashes in native code
leaves the sanitizer's report with the faulting address, the Python stacks of
all its threads and a core, and the FAILED line names them."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

SCRIPT = Path(__file__).resolve().parents[2] / "scripts" / "sanitize_pytest.sh"

CRASH = '''
import ctypes, threading

def test_passes():
    pass

def test_reads_address_16():
    threading.Thread(target=threading.Event().wait, args=(30,), daemon=True, name="idle").start()
    ctypes.string_at(16, 4)
'''


def libasan_missing():
    try:
        path = subprocess.run(["g++", "-print-file-name=libasan.so"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return True
    return not os.path.isabs(path)


pytestmark = pytest.mark.skipif(libasan_missing(), reason="needs g++ with AddressSanitizer's runtime")


def cores_land_in_cwd():
    return not Path("/proc/sys/kernel/core_pattern").read_text().startswith(("/", "|"))


def run(args, cwd):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ASAN_", "UBSAN_", "LD_PRELOAD", "PYTHON"))}
    env["ASAN_OPTIONS"] = "abort_on_error=1:handle_segv=1"
    return subprocess.run(["bash", str(SCRIPT), *args], cwd=cwd, env=env, capture_output=True, text=True, timeout=300)


def assert_evidence(report_paths, log, cores):
    """One sanitizer report with the true faulting address, the Python stacks
    of both threads in the log, and a core where the script keeps them."""
    assert len(report_paths) == 1, report_paths
    report = report_paths[0].read_text()
    assert "AddressSanitizer: SEGV on unknown address 0x000000000010" in report, report[:2000]
    text = log.read_text()
    assert "Fatal Python error: Aborted" in text, text[-3000:]
    assert re.search(r"line 9 in test_reads_address_16", text), text[-3000:]
    assert re.search(r"Thread 0x[0-9a-f]+ .*\n.*threading.py", text), text[-3000:]
    if cores_land_in_cwd():
        assert [p.name for p in cores.iterdir()] == ["core"]


def test_folders_each_leave_their_evidence_and_the_failure_is_named(tmp_path):
    for name, body in [("crash", CRASH), ("fine", "def test_passes():\n    pass\n")]:
        (tmp_path / "tests" / name).mkdir(parents=True)
        (tmp_path / "tests" / name / f"test_{name}.py").write_text(body)
    proc = run(["out", sys.executable, "tests/crash", "tests/fine"], tmp_path)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    out = tmp_path / "out"
    reports = sorted((out / "logs").glob("crash.sanitizer.*"))
    assert_evidence(reports, out / "logs" / "crash.log", out / "cores" / "crash")
    named = ["out/logs/crash.log"] + [f"out/logs/{p.name}" for p in reports]
    if cores_land_in_cwd():
        named.append("out/cores/crash/core")
    failed = f"FAILED  crash ({'; '.join(named)})"
    assert proc.stdout.splitlines().count(failed) == 2, proc.stdout  # as it happens and in the recap
    assert "ok      fine" in proc.stdout.splitlines()
    assert not list((out / "logs").glob("fine.sanitizer.*")) and not list((out / "cores" / "fine").iterdir())


def test_one_run_with_arguments_moves_its_core_under_out(tmp_path):
    (tmp_path / "test_crash.py").write_text(CRASH)
    proc = run(["out", sys.executable, "--", "test_crash.py"], tmp_path)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    out = tmp_path / "out"
    reports = sorted((out / "logs").glob("pytest.sanitizer.*"))
    log = tmp_path / "stdout.log"
    log.write_text(proc.stdout + proc.stderr)
    assert_evidence(reports, log, out / "cores" / "pytest")
    assert f"evidence: out/logs/{reports[0].name}" in proc.stdout
    assert not list(tmp_path.glob("core*"))
