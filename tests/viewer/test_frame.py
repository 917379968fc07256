"""The viewer's frames under Xvfb on the software Vulkan driver: the first
frame line, the violet fallback picture, snapshots and the window title."""

import os
import re
import shutil
import time

import pytest

PIL_Image = pytest.importorskip("PIL.Image")

OPEN = "from mervane import _mervane as m\n"
VIOLET = (63, 0, 108, 255)  # (0.05, 0, 0.15) on an sRGB surface
FIRST_FRAME = "[viewer-debug] entering render loop (first frame)"


def assert_violet(path, size):
    with PIL_Image.open(path) as img:
        assert img.mode == "RGBA" and img.size == size
        assert img.getcolors() == [(size[0] * size[1], VIOLET)]


@pytest.fixture
def xdotool():
    if shutil.which("xdotool") is None:
        pytest.skip("xdotool is not installed")


def png_writer_message(path):
    """What Frame.save gives as the writer's own message for `path`."""
    from mervane import _mervane as m
    with pytest.raises(RuntimeError) as failure:
        m.render_debug_pattern_frame(4, 4).save(path)
    prefix = "failed to write PNG: "
    assert str(failure.value).startswith(prefix)
    return str(failure.value)[len(prefix):]


def test_empty_viewer_frames_snapshots_and_title(xvfb_display, xdotool, viewer_child, tmp_path, monkeypatch):
    """One window, its requests served one at a time: window-sized and sized
    snapshots of the fallback, the p5 folder rule with and without the folder,
    a failed write followed by the writer's own message (a missing folder and
    a full device read differently), a zero side refused; the title shows the
    frame rate after a second."""
    child = viewer_child(OPEN + "m.open_viewer(width=320, height=240, title='Probe')\n", xvfb_display,
                         cwd=tmp_path)
    window = child.wait_for_window("Probe")

    child.type(":snapshot window.png\n")
    assert child.read_until(child.proc.stdout, "Saved") == "Saved snapshot to window.png"
    assert_violet(tmp_path / "window.png", (320, 240))

    child.type(":snapshot sized.png 64x48\n")
    assert child.read_until(child.proc.stdout, "Saved") == "Saved snapshot to sized.png"
    assert_violet(tmp_path / "sized.png", (64, 48))

    # The size stays configured for later requests; the p5 name goes to reports/p5.
    monkeypatch.chdir(tmp_path)
    child.type(":snapshot p5_probe\n")
    assert child.read_until(child.proc.stderr, "Snapshot failed") == "Snapshot failed: failed to write PNG"
    child.type(":snapshot /dev/full\n")  # typed first: its lines follow the cause, so a reader never waits
    missing = child.proc.stderr.readline().decode().rstrip("\n")
    assert missing == png_writer_message("reports/p5/p5_probe.png")
    assert "No such file or directory" in missing
    assert child.read_until(child.proc.stderr, "Snapshot failed") == "Snapshot failed: failed to write PNG"
    full = child.proc.stderr.readline().decode().rstrip("\n")
    assert full == png_writer_message("/dev/full")
    assert "No space left on device" in full
    (tmp_path / "reports" / "p5").mkdir(parents=True)
    child.type(":snapshot p5_probe\n")
    assert child.read_until(child.proc.stdout, "Saved") == "Saved snapshot to reports/p5/p5_probe.png"
    assert_violet(tmp_path / "reports" / "p5" / "p5_probe.png", (64, 48))

    (tmp_path / "zero.png").write_bytes(b"keep")
    child.type(":snapshot zero.png 0x48\n")
    assert child.read_until(child.proc.stderr, "Snapshot failed") == \
        "Snapshot failed: snapshot size must be positive (got 0x48)"
    assert (tmp_path / "zero.png").read_bytes() == b"keep"

    deadline = time.monotonic() + 20
    title = ""
    while time.monotonic() < deadline:
        title = child.xdotool("getwindowname", window).stdout.strip()
        if title != "Probe":
            break
        time.sleep(0.2)
    assert re.fullmatch(r"Probe \| FPS: \d+\.\d \| Mode: Orbit \| Viz: material", title), title

    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err


def test_snapshot_beyond_the_memory_budget_is_refused(xvfb_display, viewer_child, tmp_path):
    """Without a mesh a 100000x100000 request (fitted to the device's side)
    is refused with a reason before any target exists: no file, the process
    stays small, and the next request is served."""
    child = viewer_child(OPEN + "import resource\n"
                                "m.open_viewer(width=64, height=48)\n"
                                "print('peak', resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n",
                         xvfb_display, cwd=tmp_path)
    child.type(":snapshot big.png 100000x100000\n")
    failed = child.read_until(child.proc.stderr, "Snapshot failed")
    assert re.fullmatch(r"Snapshot failed: a (\d+)x\1 snapshot needs \d+ MiB, "
                        r"above the 2048 MiB snapshot memory budget", failed), failed
    child.type(":snapshot small.png 32x24\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert "Saved snapshot to small.png" in out
    assert_violet(tmp_path / "small.png", (32, 24))
    assert not (tmp_path / "big.png").exists()
    # A refused 16384² snapshot used to take about 6 GB; compiling the
    # viewer's shaders with a cold driver cache alone can pass 1 GB.
    peak_kib = int(out.split("peak ")[1].split()[0])
    assert peak_kib < 5 << 19, "peak resident size %d KiB" % peak_kib


@pytest.mark.parametrize("auto, expect", [
    (b"auto.png", "saved"),
    (b"", "failed"),
    (b"\xff\xfe.png", "unset"),
])
def test_auto_snapshot_and_quit_with_a_pending_request(xvfb_display, viewer_child, tmp_path, auto, expect):
    """The automatic snapshot is taken once (an empty path fails once, a
    non-UTF-8 value counts as unset); a snapshot typed together with "quit"
    is still written, at the window size."""
    env = {b"MERVANE_AUTO_SNAPSHOT_PATH": auto}
    child = viewer_child(OPEN + "m.open_viewer(width=96, height=64, title='auto test')\n", xvfb_display,
                         env=env, cwd=tmp_path)
    if expect != "unset":
        child.read_until(child.proc.stderr, "[viewer-debug] auto snapshot requested")
        time.sleep(0.5)
    child.type(":snapshot x.png\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert_violet(tmp_path / "x.png", (96, 64))
    saved = [line for line in out.splitlines() if line.startswith("Saved snapshot to ")]
    failed = [line for line in err.splitlines() if line.startswith("Snapshot failed: ")]
    if expect == "saved":
        assert saved == ["Saved snapshot to auto.png", "Saved snapshot to x.png"]
        assert_violet(tmp_path / "auto.png", (96, 64))
        assert failed == []
    else:
        assert saved == ["Saved snapshot to x.png"]
        assert failed == (["Snapshot failed: failed to write PNG"] if expect == "failed" else [])
    assert "auto snapshot requested" not in err  # taken up once, read above (or never)


def test_first_frame_line_once_and_snapshot_argument(xvfb_display, viewer_child, tmp_path):
    """open_viewer's snapshot argument is served by the first frame; the
    first-frame line is printed exactly once over many frames."""
    child = viewer_child(OPEN + "m.open_viewer(width=320, height=240, title='arg test', "
                                "snapshot_path='arg.png', snapshot_width=40, snapshot_height=30)\n",
                         xvfb_display, cwd=tmp_path)
    assert child.read_until(child.proc.stdout, "Saved") == "Saved snapshot to arg.png"
    time.sleep(0.5)
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    assert_violet(tmp_path / "arg.png", (40, 30))
    assert err.count(FIRST_FRAME) == 1
    assert "[viewer] Snapshot requested at 40x30 (window: 320x240)" in err
