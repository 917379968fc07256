"""A Python child process in a session of its own, so that a timeout ends it
and everything it forked."""

import os
import signal
import subprocess

import pytest


def run_in_session(argv, timeout, timeout_message):
    """(stdout, stderr) of `argv` run with the Vulkan backend; fails the test
    with `timeout_message` after `timeout` seconds or on a non-zero status."""
    proc = subprocess.Popen(argv, env=dict(os.environ, MERVANE_BACKENDS="vulkan"), stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        stdout, stderr = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        pytest.fail(timeout_message)
    assert proc.returncode == 0, stderr[-2000:]
    return stdout, stderr
