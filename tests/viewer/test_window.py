"""The viewer window under Xvfb on the software Vulkan driver, driven through
standard input and X input events."""

import os
import re
import shutil
import signal
import time

import pytest

OPEN = "import sys\nfrom mervane import _mervane as m\n"
HELP_LINES = 17
LIT_LINE = "[viewer] lit compute WGSL version 2 compiled\n"  # printed once, when the viewer is built
FIRST_FRAME = "[viewer-debug] entering render loop (first frame)"
# Seconds a signal may take to end a run: a hang against a slow frame.
SIGNAL_WAIT = 15


@pytest.fixture
def xdotool():
    if shutil.which("xdotool") is None:
        pytest.skip("xdotool is not installed")


def next_line(child):
    """The next standard-output line other than the construction line."""
    line = child.proc.stdout.readline().decode()
    while line == LIT_LINE:  # the window can appear before the viewer is fully built
        line = child.proc.stdout.readline().decode()
    return line


def read_lines(child, n):
    return [next_line(child) for _ in range(n)]


def test_window_help_and_quit_leave_later_input_to_the_host(xvfb_display, xdotool, viewer_child):
    """A 320x240 window with the default title appears; an unmatched line
    prints the 17-line help text; "  QUIT  " ends the run with None, and the
    line after it is still there for the host to read."""
    child = viewer_child(OPEN + "print(repr(m.open_viewer(width=320, height=240)), flush=True)\n"
                                "print('host:' + sys.stdin.readline(), end='')\n", xvfb_display)
    window = child.wait_for_window("mervane Interactive Viewer")
    geometry = child.xdotool("getwindowgeometry", window).stdout
    assert "Geometry: 320x240" in geometry

    child.type("hello\n")
    help_text = read_lines(child, HELP_LINES)
    assert help_text[0] == "Commands:\n" and help_text[-1] == "  :quit\n"
    assert len("".join(help_text).encode()) == 1141

    child.type("  QUIT  \nfor the host\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert [line for line in out.splitlines() if line != LIT_LINE.strip()] == ["None", "host:for the host"]


def test_end_of_input_leaves_the_window_open(xvfb_display, xdotool, viewer_child):
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='eof test')\n", xvfb_display)
    child.wait_for_window("eof test")
    child.proc.stdin.close()
    time.sleep(1.0)
    assert child.proc.poll() is None
    assert child.xdotool("search", "--name", child.title_pattern("eof test")).returncode == 0


def test_closed_standard_input_leaves_the_window_system_alone(xvfb_display, xdotool, viewer_child, tmp_path):
    """Started with descriptor 0 closed (a service, a detached job), the viewer puts /dev/null there before
    the window system connects: nothing is read as commands, the first frame is drawn and the window stays
    until closed."""
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='no stdin', snapshot_path='shot.png')\n",
                         xvfb_display, cwd=tmp_path, closed_stdin=True)
    child.collect_stderr()
    child.wait_for_window("no stdin")
    assert os.readlink(f"/proc/{child.proc.pid}/fd/0") == "/dev/null"
    deadline = time.monotonic() + 60
    while not (tmp_path / "shot.png").exists() and time.monotonic() < deadline:
        assert child.proc.poll() is None
        time.sleep(0.1)
    assert (tmp_path / "shot.png").exists(), "the first frame was never drawn"
    time.sleep(1.0)
    assert child.proc.poll() is None
    assert child.xdotool("search", "--name", child.title_pattern("no stdin")).returncode == 0
    child.kill()
    assert not [line for line in child._err_lines if line.startswith(b"Ignored")]


def test_bad_lines_are_reported_and_quit_still_ends_the_run(xvfb_display, viewer_child):
    """A line that is not UTF-8 and a line beyond the 1 MiB cap are each
    reported on standard error; the reader goes on, so "quit" still closes
    the window."""
    child = viewer_child(OPEN + "print(m.open_viewer(width=64, height=64, title='bad lines'))\n", xvfb_display)
    # The long line first: a reader that stopped early would leave a writer blocked.
    child.type(b"x" * (1 << 20) + b"y\n\xff\xfe quit\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert out.splitlines()[-1] == "None"
    assert "Ignored a line that is not valid UTF-8\n" in err
    assert "Ignored a line longer than 1048576 bytes\n" in err


def test_tab_switches_the_camera_mode(xvfb_display, xdotool, viewer_child):
    child = viewer_child(OPEN + "m.open_viewer(width=128, height=96, title='tab test')\n", xvfb_display)
    window = child.wait_for_window("tab test")
    child.xdotool("windowfocus", "--sync", window)
    child.xdotool("key", "--window", window, "Tab")
    assert next_line(child) == "Camera mode: Fps\n"
    child.xdotool("key", "--window", window, "Tab")
    assert next_line(child) == "Camera mode: Orbit\n"
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err



def test_terrain_viewer_builds_its_terrain_renderer(xvfb_display, xdotool, viewer_child):
    """open_terrain_viewer takes any cfg, opens its own titled window and
    builds the terrain renderer on the viewer's device without a failure."""
    child = viewer_child(OPEN + "print(m.open_terrain_viewer(object(), width=96, height=64))\n", xvfb_display)
    child.wait_for_window("mervane Terrain Interactive Viewer")
    child.type("exit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert out == LIT_LINE + "None\n"
    assert "failed to load terrain scene" not in err


ENTRIES = {"open_viewer": ("m.open_viewer(", "Viewer error: "),
           "open_terrain_viewer": ("m.open_terrain_viewer(None, ", "Terrain viewer error: ")}
# (arguments, environment, the reason, whether the "Failed to create viewer: " line is printed)
CREATION_FAILURES = {
    # Sizes are named as given: X11 keeps 16 bits of a window side.
    "beyond the device limit": ("width=100000, height=50000", {},
                                r"Failed to create viewer: window size 100000x50000 exceeds the device limit \d+",
                                True),
    "largest u32 side": ("width=64, height=2**32 - 1", {},
                         r"Failed to create viewer: window size 64x4294967295 exceeds the device limit \d+", True),
    "no adapter": ("width=64, height=64", {"MERVANE_BACKENDS": "metal"},
                   "Failed to create viewer: Failed to find suitable adapter", True),
    "no display": ("width=64, height=64", None,
                   "cannot start the window system: X11: The DISPLAY environment variable is missing", False),
}


@pytest.mark.parametrize("failure", list(CREATION_FAILURES))
@pytest.mark.parametrize("entry", list(ENTRIES))
def test_a_viewer_that_cannot_be_made_raises(xvfb_display, viewer_child, tmp_path, entry, failure):
    """A viewer that cannot be made raises RuntimeError with the entry's prefix
    and the printed reason, writes no snapshot and draws no frame; a run
    that ends normally returns None (the other tests)."""
    call, prefix = ENTRIES[entry]
    args, env, reason, printed = CREATION_FAILURES[failure]
    code = OPEN + f"""
try:
    {call}{args}, snapshot_path='shot.png')
    print("returned")
except RuntimeError as e:
    print("RuntimeError: " + str(e))
"""
    display = None if env is None else xvfb_display
    child = viewer_child(code, display, env=env, cwd=tmp_path)
    status, out, err = child.finish()
    assert status == 0, err
    assert re.fullmatch("RuntimeError: " + prefix + reason + "\n", out), out
    failure_lines = [line for line in err.splitlines() if line.startswith("Failed to create viewer")]
    assert failure_lines == ([out[len("RuntimeError: " + prefix):].rstrip("\n")] if printed else []), err
    assert "[viewer-debug] entering render loop" not in err
    assert not (tmp_path / "shot.png").exists()


def test_every_viewer_entry_is_in_the_table():
    """A new viewer entry function joins ENTRIES, so that the failure and
    signal tests run it as well."""
    from mervane import _mervane as m
    assert {name for name in dir(m) if name.startswith("open_") and "viewer" in name} == set(ENTRIES)


def host_lines(lines):
    return [line for line in lines if line.startswith("host:")]


@pytest.mark.parametrize("entry", list(ENTRIES))
def test_ctrl_c_closes_the_viewer_and_another_opens(xvfb_display, xdotool, viewer_child, tmp_path, entry):
    """SIGINT 2 s after the first frame closes the window and raises
    KeyboardInterrupt from the call; the same process then opens the viewer
    again, with its own start-up list, and "quit" ends that run with None as
    before."""
    call, _ = ENTRIES[entry]
    code = OPEN + f"""
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
try:
    {call}width=64, height=64, title='first', snapshot_path='first.png')
    print("host: returned", file=sys.stderr, flush=True)
except KeyboardInterrupt:
    print("host: KeyboardInterrupt", file=sys.stderr, flush=True)
print("host:", {call}width=64, height=64, title='second', snapshot_path='second.png'), file=sys.stderr,
      flush=True)
"""
    child = viewer_child(code, xvfb_display, cwd=tmp_path)
    child.collect_stderr()
    child.wait_for_stderr(lambda lines: FIRST_FRAME in lines)
    time.sleep(2.0)
    child.proc.send_signal(signal.SIGINT)
    lines = child.wait_for_stderr(lambda lines: host_lines(lines), SIGNAL_WAIT)
    assert host_lines(lines) == ["host: KeyboardInterrupt"]
    assert child.xdotool("search", "--name", child.title_pattern("first")).returncode == 1

    child.wait_for_stderr(lambda lines: lines.count(FIRST_FRAME) == 2)
    assert child.xdotool("search", "--name", child.title_pattern("second")).returncode == 0
    child.type("quit\n")
    status, out, err = child.finish()
    assert status == 0, err
    assert host_lines(err.splitlines()) == ["host: KeyboardInterrupt", "host: None"]
    assert [line for line in out.splitlines() if line.startswith("Saved")] == \
        ["Saved snapshot to first.png", "Saved snapshot to second.png"]


def test_signal_handlers_run_while_the_viewer_draws(xvfb_display, xdotool, viewer_child):
    """Python's signal handlers run between frames: one that returns leaves
    the viewer drawing; the exception another raises closes the window and
    leaves the call as it was raised."""
    code = OPEN + """
import signal
class Stop(Exception):
    pass
def stop(signum, frame):
    raise Stop(signum)
signal.signal(signal.SIGUSR1, stop)
signal.signal(signal.SIGUSR2, lambda signum, frame: print("host: handled", signum, file=sys.stderr, flush=True))
try:
    m.open_viewer(width=64, height=64, title='handlers')
except Stop as e:
    print("host: Stop", e.args[0] == signal.SIGUSR1, file=sys.stderr, flush=True)
"""
    child = viewer_child(code, xvfb_display)
    child.collect_stderr()
    child.wait_for_stderr(lambda lines: FIRST_FRAME in lines)
    child.proc.send_signal(signal.SIGUSR2)
    child.wait_for_stderr(lambda lines: host_lines(lines), SIGNAL_WAIT)
    time.sleep(0.5)
    assert child.proc.poll() is None
    assert child.xdotool("search", "--name", child.title_pattern("handlers")).returncode == 0

    child.proc.send_signal(signal.SIGUSR1)
    child.proc.wait(timeout=SIGNAL_WAIT)
    status, _, err = child.finish()
    assert status == 0, err
    assert host_lines(err.splitlines()) == ["host: handled %d" % signal.SIGUSR2, "host: Stop True"]
