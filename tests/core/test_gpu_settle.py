"""The exit wait of the C++ test program on a busy processor: another thread
keeps submitting, and with them the device's lock, while the wait's poller
gets a processor now and then; the wait still ends once the work submitted
before it has ended."""

import os
import subprocess

import pytest
from cpp_program import TOOL, require_tool
from exit_scripts import ONE_CPU, busy_loops

BUSY_LOOPS = 3
RUNS = 3  # each takes about a second; a wait held by the other thread, 30 s
TIMEOUT = 120  # seconds a run


def test_the_wait_ends_while_another_thread_keeps_submitting_on_a_busy_processor():
    """DeviceExitWait.* passes every run, pinned to one processor beside busy
    loops of its own session."""
    require_tool()
    env = dict(os.environ, MERVANE_BACKENDS="vulkan")
    with busy_loops(ONE_CPU, BUSY_LOOPS):
        for run in range(RUNS):
            try:
                proc = subprocess.run([str(TOOL), "--gtest_filter=DeviceExitWait.*"], env=env, capture_output=True,
                                      text=True, timeout=TIMEOUT,
                                      preexec_fn=lambda: os.sched_setaffinity(0, {ONE_CPU}))
            except subprocess.TimeoutExpired:
                pytest.fail(f"run {run} still going after {TIMEOUT} s")
            assert proc.returncode == 0, f"run {run}:\n{(proc.stderr + proc.stdout)[-2000:]}"
