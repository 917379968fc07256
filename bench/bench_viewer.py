"""The empty viewer's frame rate at 640x480 and the cost of one snapshot frame.

Starts an Xvfb of its own, opens the viewer (no vsync) in a child process,
reads the frame rate from the window title after a few seconds, then times
requests of a window-sized snapshot from the typed line to its "Saved
snapshot" line. The reference is the plain frame time measured in the same
run (1 / frame rate); the ratio is snapshot frame time / plain frame time.

    MERVANE_BACKENDS=vulkan PYTHONPATH=<build>/python .venv/bin/python bench/bench_viewer.py
"""

import os
import pathlib
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests"))
from virtual_display import start_xvfb, stop_xvfb  # noqa: E402

SNAPSHOTS = 5


def window_fps(env, title):
    out = subprocess.run(["xdotool", "search", "--name", "^" + re.escape(title) + " \\|"], env=env,
                         capture_output=True, text=True).stdout.split()
    if not out:
        return None
    name = subprocess.run(["xdotool", "getwindowname", out[0]], env=env, capture_output=True, text=True).stdout
    match = re.search(r"FPS: ([0-9.]+)", name)
    return float(match.group(1)) if match else None


def main():
    server, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, PYTHONUNBUFFERED="1")
    env.setdefault("MERVANE_BACKENDS", "vulkan")
    title = "bench viewer"
    with tempfile.TemporaryDirectory() as folder:
        child = subprocess.Popen(
            [sys.executable, "-c", "from mervane import _mervane as m\n"
             f"m.open_viewer(width=640, height=480, title={title!r}, vsync=False)\n"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, cwd=folder)
        try:
            fps = None
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                time.sleep(1.0)
                fps = window_fps(env, title)
                if fps:
                    time.sleep(2.5)  # a full window after the start-up frames
                    fps = window_fps(env, title)
                    break
            if not fps:
                raise SystemExit("the viewer showed no frame rate")
            times = []
            for i in range(SNAPSHOTS):
                start = time.perf_counter()
                child.stdin.write(f":snapshot s{i}.png\n".encode())
                child.stdin.flush()
                while not child.stdout.readline().startswith(b"Saved snapshot to"):
                    pass
                times.append(time.perf_counter() - start)
            child.stdin.write(b"quit\n")
            child.stdin.flush()
            child.wait(timeout=30)
        finally:
            if child.poll() is None:
                child.kill()
            stop_xvfb(server)
    plain = 1.0 / fps
    snap = min(times)
    print(f"empty viewer 640x480: {fps:.1f} frames/s ({plain * 1000:.2f} ms a frame)")
    print(f"snapshot frame (typed line to saved file, best of {SNAPSHOTS}): {snap * 1000:.2f} ms")
    print(f"ratio snapshot frame / plain frame: {snap / plain:.2f}")


if __name__ == "__main__":
    main()
