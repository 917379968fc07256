"""scripts/sanitize_pytest.sh: a test process that crashes in native code
leaves the sanitizer's report with the faulting address and the stack
(symbolized after the process ended, or as written where no symbolizer
works), the Python stacks of all its threads and a core, and the FAILED line
names them; scripts/symbolize_reports.py symbolizes such reports as the
sanitizer's runtime would."""

import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

import pytest

SCRIPTS = Path(__file__).resolve().parents[2] / "scripts"
SCRIPT = SCRIPTS / "sanitize_pytest.sh"
SYMBOLIZE = SCRIPTS / "symbolize_reports.py"

# The fault comes on an 8 KiB alternate signal stack, as small as an
# interpreter's faulthandler leaves it on some processors: handling it there
# must neither symbolize nor nest handlers beyond that stack.
CRASH = '''
import ctypes, threading

class stack_t(ctypes.Structure):
    _fields_ = [("ss_sp", ctypes.c_void_p), ("ss_flags", ctypes.c_int), ("ss_size", ctypes.c_size_t)]

def test_passes():
    pass

def test_reads_address_16():
    threading.Thread(target=threading.Event().wait, args=(30,), daemon=True, name="idle").start()
    small = ctypes.create_string_buffer(8192)
    assert ctypes.CDLL(None).sigaltstack(ctypes.byref(stack_t(ctypes.addressof(small), 0, 8192)), None) == 0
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


@pytest.fixture(params=["symbolizers work", "symbolizers fail"])
def failing_tools(request, tmp_path):
    """None, or a folder of symbolizers that fail, to put first on PATH."""
    if request.param == "symbolizers work":
        return None
    folder = tmp_path / "failing"
    folder.mkdir()
    for tool in ("llvm-symbolizer", "addr2line"):
        (folder / tool).write_text("#!/bin/sh\nexit 1\n")
        (folder / tool).chmod(0o755)
    return folder


def run(args, cwd, failing_tools=None):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ASAN_", "UBSAN_", "LD_PRELOAD", "PYTHON"))}
    env["ASAN_OPTIONS"] = "abort_on_error=1:handle_segv=1"
    if failing_tools:
        env["PATH"] = f"{failing_tools}{os.pathsep}{env['PATH']}"
    return subprocess.run(["bash", str(SCRIPT), *args], cwd=cwd, env=env, capture_output=True, text=True, timeout=300)


def assert_evidence(report_paths, log, cores, symbolized):
    """One sanitizer report with the true faulting address and the stack,
    symbolized after the process ended or, where that fails, as written; the
    Python stacks of both threads in the log, and a core where the script
    keeps them."""
    assert len(report_paths) == 1, report_paths
    report = report_paths[0].read_text()
    assert "AddressSanitizer: SEGV on unknown address 0x000000000010" in report, report[:2000]
    text = log.read_text()
    if symbolized:  # the function, and still the module and offset
        assert re.search(r"^ +#\d+ 0x[0-9a-f]+ in PyBytes_FromStringAndSize\b.* \(\S+\+0x[0-9a-f]+\)$", report, re.M), \
            report[:3000]
    else:  # nothing symbolized inside the crashing process, and the log says so
        assert len(re.findall(r"^ +#\d+ 0x[0-9a-f]+  \(\S+\+0x[0-9a-f]+\)$", report, re.M)) > 20, report[:3000]
        assert " in " not in report, report[:3000]
        assert f"{report_paths[0].name}: kept as written" in text, text[-3000:]
    assert "Fatal Python error: Aborted" in text, text[-3000:]
    assert re.search(r"line 14 in test_reads_address_16", text), text[-3000:]
    assert re.search(r"Thread 0x[0-9a-f]+ .*\n.*threading.py", text), text[-3000:]
    if cores_land_in_cwd():
        assert [p.name for p in cores.iterdir()] == ["core"]


def test_folders_each_leave_their_evidence_and_the_failure_is_named(tmp_path, failing_tools):
    for name, body in [("crash", CRASH), ("fine", "def test_passes():\n    pass\n")]:
        (tmp_path / "tests" / name).mkdir(parents=True)
        (tmp_path / "tests" / name / f"test_{name}.py").write_text(body)
    proc = run(["out", sys.executable, "tests/crash", "tests/fine"], tmp_path, failing_tools)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    out = tmp_path / "out"
    reports = sorted((out / "logs").glob("crash.sanitizer.*"))
    assert_evidence(reports, out / "logs" / "crash.log", out / "cores" / "crash", not failing_tools)
    named = ["out/logs/crash.log"] + [f"out/logs/{p.name}" for p in reports]
    if cores_land_in_cwd():
        named.append("out/cores/crash/core")
    failed = f"FAILED  crash ({'; '.join(named)})"
    assert proc.stdout.splitlines().count(failed) == 2, proc.stdout  # as it happens and in the recap
    assert "ok      fine" in proc.stdout.splitlines()
    assert not list((out / "logs").glob("fine.sanitizer.*")) and not list((out / "cores" / "fine").iterdir())


def test_one_run_with_arguments_moves_its_core_under_out(tmp_path, failing_tools):
    (tmp_path / "test_crash.py").write_text(CRASH)
    proc = run(["out", sys.executable, "--", "test_crash.py"], tmp_path, failing_tools)
    assert proc.returncode == 1, proc.stdout + proc.stderr
    out = tmp_path / "out"
    reports = sorted((out / "logs").glob("pytest.sanitizer.*"))
    log = tmp_path / "stdout.log"
    log.write_text(proc.stdout + proc.stderr)
    assert_evidence(reports, log, out / "cores" / "pytest", not failing_tools)
    assert f"evidence: out/logs/{reports[0].name}" in proc.stdout
    assert not list(tmp_path.glob("core*"))


# A heap overflow read through an inlined function, reported outside any
# signal handler: the runtime's own symbolization of it is the peer.
OVERFLOW_C = r"""
#include <stdlib.h>

static inline __attribute__((always_inline)) int read_past(const int *p, int n) {
  return p[n];
}

__attribute__((noinline)) int overflow(int n) {
  int *p = malloc(4 * sizeof(int));
  int v = read_past(p, n);
  free(p);
  return v;
}

int main(int argc, char **argv) {
  (void)argv;
  return overflow(argc + 3);
}
"""
FRAME = re.compile(r"^ +#\d+ 0x[0-9a-f]+ in (\S+) (\S+?):(\d+)(?::\d+)?(?: \(|$)")


@pytest.fixture(scope="module")
def overflow_reports(tmp_path_factory):
    """(program, report symbolized by the runtime, report written unsymbolized)."""
    folder = tmp_path_factory.mktemp("overflow")
    (folder / "overflow.c").write_text(OVERFLOW_C)
    program = folder / "overflow"
    subprocess.run(["gcc", "-g", "-O1", "-fsanitize=address", "-fno-omit-frame-pointer", "overflow.c", "-o", program],
                   cwd=folder, check=True)
    reports = []
    for symbolize in (1, 0):
        env = {**os.environ, "ASAN_OPTIONS": f"symbolize={symbolize}:detect_leaks=0"}
        proc = subprocess.run([program], env=env, capture_output=True, text=True, timeout=60)
        assert "heap-buffer-overflow" in proc.stderr, proc.stderr
        reports.append(proc.stderr)
    return program, *reports


def program_frames(report, program):
    """(function, file name, line) of each frame in the program, stack by stack."""
    stacks, frames = [], []
    for line in report.splitlines():
        m = FRAME.match(line)
        if m and (str(program) in line or m[2].endswith("overflow.c")):
            frames.append((m[1], Path(m[2]).name, int(m[3])))
        elif not line.strip().startswith("#") and frames:
            stacks.append(frames)
            frames = []
    return stacks


def module_offsets(report):
    return set(re.findall(r"\(\S+\+0x[0-9a-f]+\)", report))


def one_symbolizer():
    """The first symbolizer on PATH, as a list of none or one."""
    return [t for t in ("llvm-symbolizer", "addr2line") if shutil.which(t)][:1]


def tool_path(tmp_path, tools):
    """A PATH folder that holds just `tools`, found on the real PATH."""
    folder = tmp_path / "bin"
    folder.mkdir()
    for tool in tools:
        (folder / tool).symlink_to(shutil.which(tool))
    return str(folder)


# No process has this ID: process IDs stay below pid_max.
GONE_PID = int(Path("/proc/sys/kernel/pid_max").read_text())


def symbolize(tmp_path, text, path, pid=GONE_PID, env=None, written=None):
    report = tmp_path / f"report.sanitizer.{pid}"
    report.write_text(text)
    if written is not None:
        os.utime(report, (written, written))
    proc = subprocess.run([sys.executable, SYMBOLIZE, report], env={**os.environ, **(env or {}), "PATH": path},
                          capture_output=True, text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return report.read_text(), proc.stderr


def with_build_ids(report):
    """The report as newer runtimes write it: a build ID after each module and offset."""
    return re.sub(r"(\(\S+\+0x[0-9a-f]+\)) ?$", r"\1 (BuildId: 0123abcd)", report, flags=re.M)


@pytest.mark.parametrize("written", [lambda r: r, with_build_ids], ids=["as written", "with build IDs"])
@pytest.mark.parametrize("tool", ["llvm-symbolizer", "addr2line"])
def test_reports_symbolize_as_the_runtime_does(tmp_path, overflow_reports, tool, written):
    if not shutil.which(tool):
        pytest.skip(f"no {tool} on PATH")
    program, peer, raw = overflow_reports
    raw = written(raw)
    expected = program_frames(peer, program)
    # The access (inlined read_past, overflow, main) and the allocation.
    assert [[f for f, _, _ in stack] for stack in expected] == [["read_past", "overflow", "main"], ["overflow", "main"]]
    assert program_frames(raw, program) == []
    path = tool_path(tmp_path, [tool])
    text, _ = symbolize(tmp_path, raw, path)
    assert program_frames(text, program) == expected
    assert re.search(r"^SUMMARY: AddressSanitizer: heap-buffer-overflow \(\S+\+0x[0-9a-f]+\)( \(BuildId: \w+\))? "
                     rf"in read_past \S*overflow\.c:{expected[0][0][2]}\b", text, re.M), text
    # The module and offset of every frame stay, and a second pass changes nothing.
    assert module_offsets(raw) and module_offsets(raw) <= module_offsets(text)
    assert symbolize(tmp_path, text, path)[0] == text


def test_unresolvable_frames_and_reports_stay_as_written(tmp_path, overflow_reports):
    program, _, raw = overflow_reports
    gone = raw.replace(str(program), str(tmp_path / "deleted"))
    gone += "    #9 0x7f0000001000  (<unknown module>)\n"
    text, _ = symbolize(tmp_path, gone, tool_path(tmp_path, one_symbolizer()))
    assert program_frames(text, tmp_path / "deleted") == []
    assert "    #9 0x7f0000001000  (<unknown module>)\n" in text
    assert text != gone  # the runtime's own and the C library's frames still resolve

    (tmp_path / "none").mkdir()
    text, err = symbolize(tmp_path, raw, str(tmp_path / "none"))
    assert text == raw
    assert f"report.sanitizer.{GONE_PID}: kept as written, unsymbolized (no symbolizer" in err


@pytest.fixture
def zombie():
    child = subprocess.Popen(["true"])
    while Path(f"/proc/{child.pid}/stat").read_text().rsplit(")", 1)[1].split()[0] != "Z":
        time.sleep(0.01)
    yield child.pid
    child.wait()


@pytest.mark.parametrize("writer, written, kept", [
    ("this process", None, True),  # may still write
    ("this process", 0, False),  # started after the report was written: another process
    ("zombie", None, False),
    ("gone", None, False),
])
def test_a_report_is_left_to_a_process_that_may_still_write_it(tmp_path, overflow_reports, zombie, writer, written, kept):
    pid = {"this process": os.getpid(), "zombie": zombie, "gone": GONE_PID}[writer]
    raw = overflow_reports[2]
    text, err = symbolize(tmp_path, raw, tool_path(tmp_path, one_symbolizer()), pid, written=written)
    assert (text == raw) == kept, err
    assert (f"report.sanitizer.{pid}: kept as written, unsymbolized (process {pid} still runs)" in err) == kept


def test_frames_a_tool_names_but_cannot_place_are_asked_of_the_next(tmp_path, overflow_reports):
    """A first tool that knows no FILE:LINE (as llvm-symbolizer on a module
    it cannot read) leaves them to addr2line; neither is sent to a debug
    information server."""
    if not shutil.which("addr2line"):
        pytest.skip("no addr2line on PATH")
    program, peer, raw = overflow_reports
    path = tool_path(tmp_path, ["addr2line"])
    seen = tmp_path / "environment"
    stub = Path(path) / "llvm-symbolizer"
    stub.write_text(f"#!{sys.executable}\nimport os, sys\nopen({str(seen)!r}, 'w').write('\\n'.join(os.environ))\n"
                    "for line in sys.stdin:\n    print('f\\n??:0:0\\n')\n")
    stub.chmod(0o755)
    text, _ = symbolize(tmp_path, raw, path, env={"DEBUGINFOD_URLS": "http://127.0.0.1:9/"})
    assert program_frames(text, program) == program_frames(peer, program)
    assert seen.exists() and "DEBUGINFOD_" not in seen.read_text()
