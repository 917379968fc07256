"""The viewer window under Xvfb on the software Vulkan driver, driven through
standard input and X input events."""

import os
import shutil
import time

import pytest

OPEN = "import sys\nfrom mervane import _mervane as m\n"
HELP_LINES = 17
LIT_LINE = "[viewer] lit compute WGSL version 2 compiled\n"  # printed once, when the viewer is built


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


def test_window_beyond_the_device_limit_ends_the_run_with_a_message(xvfb_display, viewer_child):
    """A window larger than the GPU can present is refused when the viewer is
    created: the run ends with a message instead of aborting the process."""
    child = viewer_child(OPEN + "print(m.open_viewer(width=4294967295, height=4294967295))\n", xvfb_display)
    code, out, err = child.finish()
    assert code == 0, err
    assert out == "None\n"
    assert "Failed to create viewer: window size " in err and "exceeds the device limit" in err
