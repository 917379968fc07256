"""Fixtures of the vector tests: the module, and a child process for tests of process-wide state."""

import os
import subprocess
import sys
import textwrap

import pytest


@pytest.fixture(scope="session")
def mv():
    from mervane import _mervane

    return _mervane


@pytest.fixture(scope="session")
def run_fresh():
    """Runs a Python snippet in a new interpreter and returns its standard output."""

    def run(code):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
        done = subprocess.run(
            [sys.executable, "-c", textwrap.dedent(code)],
            capture_output=True,
            text=True,
            env=env,
            timeout=120,
        )
        assert done.returncode == 0, done.stderr
        return done.stdout

    return run
