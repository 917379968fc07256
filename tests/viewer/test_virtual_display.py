"""The virtual X server: every Xvfb the project starts comes from
tests/virtual_display.py, and that server takes a new client right after its
last one left (a server that resets then refuses some of them, and the next
viewer fails with "Failed to open display")."""

import ctypes
import ctypes.util
import pathlib
import re

import pytest
from source_scan import ROOT, line_matches, uses
from virtual_display import XvfbUnavailable, start_xvfb, stop_xvfb

HOME = ROOT / "tests" / "virtual_display.py"
# The program named as a string (a command list, shutil.which, exec*), or
# xvfb-run; in shell scripts, any use outside a comment.
NAMED = re.compile(r"""(["'])Xvfb\1|\bxvfb-run\b""")
SHELL = re.compile(r"\bXvfb\b|\bxvfb-run\b")
SUFFIXES = (".py", ".cpp", ".hpp", ".h", ".cmake", ".toml", ".cfg", ".ini", ".yml", ".yaml")
RECONNECTS = 50


def xvfb_starts(text, shell=False):
    """(line, match) of every start of an Xvfb."""
    if shell:
        return line_matches("\n".join(line.split("#", 1)[0] for line in text.splitlines()), SHELL)
    return line_matches(text, NAMED)


@pytest.mark.parametrize(
    "source, shell, expected",
    [
        ('server = subprocess.Popen(["Xvfb", ":5", "-screen", "0", "64x64x24"])', False, [(1, '"Xvfb"')]),
        ("x = 1\nsubprocess.Popen(['Xvfb', '-displayfd', '3'])", False, [(2, "'Xvfb'")]),
        ('if shutil.which("Xvfb") is None:', False, [(1, '"Xvfb"')]),
        ('execlp("Xvfb", "Xvfb", ":3", nullptr);', False, [(1, '"Xvfb"'), (1, '"Xvfb"')]),
        ('subprocess.run(["xvfb-run", "-a", "python", "x.py"])', False, [(1, "xvfb-run")]),
        ('"""The viewer under Xvfb: a window."""\n# a fresh Xvfb for each run', False, []),
        ("Xvfb :99 -screen 0 640x480x24 &", True, [(1, "Xvfb")]),
        ("export DISPLAY=:99\nexec Xvfb \"$DISPLAY\"", True, [(2, "Xvfb")]),
        ("xvfb-run -a python bench.py", True, [(1, "xvfb-run")]),
        ("# Xvfb needs xauth\napt-get install xvfb xauth", True, []),
    ],
)
def test_scanner_finds_xvfb_starts_not_prose(source, shell, expected):
    assert list(xvfb_starts(source, shell)) == expected


def test_every_xvfb_is_started_by_the_helper():
    assert HOME.is_file()
    trees = [ROOT / tree for tree in ("bench", "cmake", "examples", "python", "scripts", "src", "tests")]
    files = [ROOT / "CMakeLists.txt", ROOT / "pyproject.toml"]
    skip = {HOME, pathlib.Path(__file__).resolve()}
    found = uses(files + trees, SUFFIXES, xvfb_starts, skip)
    found += uses(trees, (".sh",), lambda text: xvfb_starts(text, shell=True), skip)
    assert not found, "Xvfb started outside tests/virtual_display.py (start_xvfb):\n" + "\n".join(found)


def test_server_takes_a_client_right_after_the_last_one_left():
    library = ctypes.util.find_library("X11")
    if library is None:
        pytest.skip("libX11 is not installed")
    x11 = ctypes.CDLL(library)
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    try:
        server, display = start_xvfb()
    except XvfbUnavailable as e:
        pytest.skip(str(e))
    try:
        refused = 0
        for _ in range(RECONNECTS):
            connection = x11.XOpenDisplay(display.encode())
            if not connection:
                refused += 1
                continue
            x11.XCloseDisplay(connection)
    finally:
        stop_xvfb(server)
    assert refused == 0, f"{refused} of {RECONNECTS} connections refused"
