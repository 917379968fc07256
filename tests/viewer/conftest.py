"""Viewer tests run open_viewer in a child process: the event loop can be
created once per process, and the window needs an X display. A session
fixture starts its own Xvfb; DISPLAY is set only for the children."""

import os
import subprocess
import sys
import threading
import time

import pytest
from virtual_display import XvfbUnavailable, start_xvfb, stop_xvfb

sys.path.insert(0, os.path.dirname(__file__))

CHILD_TIMEOUT = 60


@pytest.fixture(scope="session")
def xvfb_display():
    """The display of an Xvfb started for this session (skips without Xvfb)."""
    try:
        server, display = start_xvfb()
    except XvfbUnavailable as e:
        pytest.skip(str(e))
    yield display
    stop_xvfb(server)


def child_env(display=None, extra=None):
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.setdefault("MERVANE_BACKENDS", "vulkan")
    env["PYTHONUNBUFFERED"] = "1"
    if display:
        env["DISPLAY"] = display
    env.update(extra or {})
    return env


class ViewerChild:
    """A child process running `code` with piped standard streams (with
    `closed_stdin`, descriptor 0 closed instead, as for a service)."""

    def __init__(self, code, display=None, env=None, cwd=None, closed_stdin=False):
        self.display = display
        self.proc = subprocess.Popen(
            [sys.executable, "-c", code], stdin=None if closed_stdin else subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=child_env(display, env), cwd=cwd,
            preexec_fn=(lambda: os.close(0)) if closed_stdin else None)
        self._err_lines = None
        self._err_thread = None

    def collect_stderr(self):
        """Reads standard error in the background from now on (a child that
        writes a line every frame would otherwise block on a full pipe);
        finish() returns what was collected."""
        self._err_lines = []

        def pump():
            for line in iter(self.proc.stderr.readline, b""):
                self._err_lines.append(line)

        self._err_thread = threading.Thread(target=pump, daemon=True)
        self._err_thread.start()

    def wait_for_stderr(self, predicate, timeout=CHILD_TIMEOUT):
        """Waits up to `timeout` seconds until `predicate` holds for the
        standard-error lines collected so far (collect_stderr); returns them."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            lines = [line.decode().rstrip("\n") for line in list(self._err_lines)]
            if predicate(lines):
                return lines
            assert self.proc.poll() is None, "\n".join(lines)
            time.sleep(0.05)
        raise AssertionError("standard error never showed what was awaited")

    def type(self, line):
        self.proc.stdin.write(line.encode("utf-8") if isinstance(line, str) else line)
        self.proc.stdin.flush()

    @staticmethod
    def read_until(stream, prefix, limit=50):
        """The first line of `stream` that starts with `prefix`."""
        for _ in range(limit):
            line = stream.readline().decode()
            assert line, "stream ended before " + repr(prefix)
            if line.startswith(prefix):
                return line.rstrip("\n")
        raise AssertionError("no line starting with " + repr(prefix))

    def xdotool(self, *args):
        env = child_env(self.display)
        return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True, timeout=20)

    @staticmethod
    def title_pattern(title):
        """An xdotool name pattern for the window of `title`, before and after
        the frame rate joins the title."""
        return "^" + title + "( \\| FPS: .*)?$"

    def wait_for_window(self, title):
        """The X window id of the viewer once it is mapped."""
        deadline = time.monotonic() + CHILD_TIMEOUT
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--name", self.title_pattern(title))
            if found.returncode == 0 and found.stdout.strip():
                return found.stdout.split()[0]
            assert self.proc.poll() is None, self.proc.stderr.read().decode()
            time.sleep(0.2)
        raise AssertionError("the viewer window did not appear")

    def finish(self):
        """Closes stdin and returns (returncode, stdout, stderr)."""
        if self._err_thread is None:
            out, err = self.proc.communicate(timeout=CHILD_TIMEOUT)
            return self.proc.returncode, out.decode(), err.decode()
        self.proc.stdin.close()
        self.proc.wait(timeout=CHILD_TIMEOUT)
        out = self.proc.stdout.read()
        self._err_thread.join(timeout=CHILD_TIMEOUT)
        return self.proc.returncode, out.decode(), b"".join(self._err_lines).decode()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream:
                stream.close()


@pytest.fixture
def viewer_child():
    children = []

    def start(code, display=None, env=None, cwd=None, closed_stdin=False):
        child = ViewerChild(code, display, env, cwd, closed_stdin)
        children.append(child)
        return child

    yield start
    for child in children:
        child.kill()


@pytest.fixture
def run_child():
    """Runs code in a child without input; returns the CompletedProcess."""

    def run(code, display=None):
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              env=child_env(display), timeout=CHILD_TIMEOUT, stdin=subprocess.DEVNULL)

    return run
