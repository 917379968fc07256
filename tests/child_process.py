"""A Python child process in a session of its own, so that a timeout ends it
and everything it forked."""

import os
import signal
import subprocess
import threading

import pytest


def run_to_end(argv, timeout, extra_env=None, **popen_args):
    """(status, stdout, stderr) of `argv` run with the Vulkan backend and
    `extra_env`; status is the exit code (minus the signal number for a
    signal), or "hung" when the child had not ended after `timeout` seconds."""
    env = dict(os.environ, MERVANE_BACKENDS="vulkan", **(extra_env or {}))
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True, **popen_args)
    try:
        stdout, stderr = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        stdout, stderr = proc.communicate()
        return "hung", stdout, stderr
    return proc.returncode, stdout, stderr


def run_in_session(argv, timeout, timeout_message):
    """(stdout, stderr) of `argv` run with the Vulkan backend; fails the test
    with `timeout_message` after `timeout` seconds or on a non-zero status."""
    status, stdout, stderr = run_to_end(argv, timeout)
    if status == "hung":
        pytest.fail(timeout_message)
    assert status == 0, stderr[-2000:]
    return stdout, stderr


def read_line(proc, timeout):
    """The next line of `proc`'s standard output (opened as text); kills
    `proc` and fails the test when none has come after `timeout` seconds."""
    line = []
    reader = threading.Thread(target=lambda: line.append(proc.stdout.readline()), daemon=True)
    reader.start()
    reader.join(timeout)
    if reader.is_alive():
        proc.kill()
        reader.join()
        _, stderr = proc.communicate()
        pytest.fail(f"no line after {timeout} s: {(stderr or '')[-2000:]}")
    return line[0]
