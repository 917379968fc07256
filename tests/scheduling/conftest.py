"""Shared helpers of the scheduling-demo tests."""

import os
import time

import pytest

from mervane import _mervane as m


def _threads():
    return len(os.listdir("/proc/self/task"))


@pytest.fixture
def no_thread_left_behind():
    """Fails the test when the process has more threads after it than before.

    The GPU context is created first (the driver starts threads of its own
    that live as long as the process); threads that were joined may stay
    listed for a moment, so the count is given a few seconds to settle.
    """
    m.c7_async_compute_demo()
    before = _threads()
    yield
    deadline = time.monotonic() + 5.0
    while _threads() > before and time.monotonic() < deadline:
        time.sleep(0.005)
    assert _threads() <= before
