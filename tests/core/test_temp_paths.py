"""Tests keep their files in folders of their own. Every path a C++ test
makes under the temp folder comes from tests/cpp/gi_verification/scratch_dir.hpp,
which names it after the process, so copies of the test program run side by
side never remove a folder another one is working in; pytest tests take
theirs from tmp_path (or tmp_path_factory), which pytest makes per session
and cleans up. The source scans fail naming the file and line of any other
way to a temp path."""

import os
import pathlib
import re

import pytest
from cpp_program import require_tool, run_copies
from source_scan import CPP_SUFFIXES, ROOT, cpp_matches, line_matches, uses

HOME = ROOT / "tests" / "cpp" / "gi_verification" / "scratch_dir.hpp"
# C++: the temp folder itself, a literal /tmp path, the C library's own
# temp files.
TEMP = re.compile(r'\btemp_directory_path\b|"/tmp\b|\b(?:mkd?temp|mkstemps?|tmpnam|tempnam|tmpfile)\s*\(|"TMPDIR"')
# Python: the tempfile module's folders and files, a literal /tmp path.
PY_TEMP = re.compile(r'\btempfile\b|\b(?:mkdtemp|mkstemp|gettempdir|TemporaryDirectory|NamedTemporaryFile)\b|'
                     r'[\'"]/tmp\b|\bTMPDIR\b')
# A folder that the user nobody can reach (pytest's folders are private).
PY_EXEMPT = {ROOT / "tests" / "destination_support.py"}
FILTER = "CaptureQueue.*"
ROUNDS = 3
COPIES = 4
TIMEOUT = 60  # seconds for a round; one takes about a second


def temp_paths(text):
    """(line, match) of every way to a temp path outside comments."""
    return cpp_matches(text, TEMP)


@pytest.mark.parametrize(
    "source, expected",
    [
        ('auto d = fs::temp_directory_path() / "mervane_p5_queue_test";', [(1, "temp_directory_path")]),
        ('x();\n  char dir[] = "/tmp/mervane-obj-XXXXXX";', [(2, '"/tmp')]),
        ("int fd = ::mkstemp(name);", [(1, "mkstemp(")]),
        ("ASSERT_NE(mkdtemp (pattern), nullptr);", [(1, "mkdtemp (")]),
        ('const char* t = std::getenv("TMPDIR");', [(1, '"TMPDIR"')]),
        ("// not temp_directory_path() but scratch_path()", []),
        ('/* "/tmp/x" */ const auto p = test::scratch_path("dem");', []),
        ('const char* web = "/tmpl/index.html";', []),
    ],
)
def test_scanner_finds_temp_paths_not_comments(source, expected):
    assert list(temp_paths(source)) == expected


def test_no_temp_path_outside_the_scratch_helper():
    assert HOME.is_file()
    found = uses([ROOT / "tests" / "cpp"], CPP_SUFFIXES, temp_paths, skip={HOME})
    assert not found, "temp paths made outside scratch_dir.hpp; use scratch_path/ScratchDir:\n" + "\n".join(found)


def py_temp_paths(text):
    """(line, match) of every way to a temp path in Python source."""
    return line_matches(text, PY_TEMP)


@pytest.mark.parametrize(
    "source, expected",
    [
        ("import json, tempfile", [(1, "tempfile")]),
        ("x = 1\nfolder = mkdtemp()", [(2, "mkdtemp")]),
        ("with TemporaryDirectory() as d:", [(1, "TemporaryDirectory")]),
        ("out = open('/tmp/report.png', 'wb')", [(1, "'/tmp")]),
        ('env["TMPDIR"] = "x"', [(1, "TMPDIR")]),
        ("def test_save(tmp_path):\n    frame.save(tmp_path / 'f.png')", []),
        ("folder = tmp_path_factory.mktemp('memory-case')", []),
    ],
)
def test_py_scanner_finds_temp_paths(source, expected):
    assert list(py_temp_paths(source)) == expected


def test_no_temp_path_outside_pytests_folders():
    found = uses([ROOT / "tests"], (".py",), py_temp_paths, skip=PY_EXEMPT | {pathlib.Path(__file__).resolve()})
    assert not found, "temp paths outside pytest's folders; use tmp_path or tmp_path_factory:\n" + "\n".join(found)


def test_copies_side_by_side_pass_and_leave_nothing_behind(tmp_path):
    """Copies share one temp folder and one working directory: all pass,
    and both are empty once they end."""
    require_tool()
    temp, work = tmp_path / "temp", tmp_path / "work"
    temp.mkdir()
    work.mkdir()
    env = dict(os.environ, MERVANE_BACKENDS="vulkan", TMPDIR=str(temp))
    for round_ in range(ROUNDS):
        logs = [tmp_path / f"round-{round_}-copy-{i}.log" for i in range(COPIES)]
        outcomes = run_copies([f"--gtest_filter={FILTER}"], logs, TIMEOUT, envs=[env] * COPIES, cwd=work)
        failed = [(i, log.read_text(errors="replace")[-1500:]) for i, (o, log) in enumerate(zip(outcomes, logs))
                  if o != 0]
        assert not failed, f"round {round_}: {outcomes}; copy {failed[0][0]}:\n{failed[0][1]}"
    assert sorted(os.listdir(temp)) == [] and sorted(os.listdir(work)) == []
