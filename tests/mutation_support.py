"""Bounded mutation tests of file readers: the mutations every format shares
and the child process that feeds mutated files to a reader for a few seconds
(a crash, a hang or a runaway allocation ends the child, not the test run)."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np

TESTS = Path(__file__).resolve().parent

# The run under the sanitizers (scripts/sanitize.sh): their shadow memory
# needs terabytes of address space, so no cap is set there.
SANITIZED = os.environ.get("MERVANE_SANITIZE") == "1"


def limit_address_space(nbytes):
    """Caps this process's address space at `nbytes` (not under the sanitizers)."""
    if SANITIZED:
        return
    import resource
    resource.setrlimit(resource.RLIMIT_AS, (nbytes, nbytes))


def cut(data, rng):
    return bytes(data[: rng.integers(len(data) + 1)])


def flip_bits(data, rng, span=None):
    """Flips 1 to 7 bits among the first `span` bytes (all by default)."""
    data = bytearray(data)
    span = len(data) if span is None else span
    for _ in range(rng.integers(1, 8)):
        i = rng.integers(span)
        data[i] ^= 1 << rng.integers(8)
    return bytes(data)


def splice(data, rng):
    """Removes or inserts 1 to 15 bytes at a random place."""
    i = rng.integers(len(data))
    if rng.random() < 0.5:
        return bytes(data[:i] + data[i + rng.integers(1, 16) :])
    return bytes(data[:i] + rng.integers(0, 256, rng.integers(1, 16), dtype=np.uint8).tobytes() + data[i:])


def run_child(child, workdir, seconds):
    """Runs `child` (a script taking a folder and a duration) with the package,
    its own folder and this one importable; returns the number of files it read."""
    import mervane

    env = dict(os.environ)
    roots = [str(Path(mervane.__file__).resolve().parent.parent), str(Path(child).parent), str(TESTS)]
    env["PYTHONPATH"] = os.pathsep.join(roots + [env.get("PYTHONPATH", "")])
    proc = subprocess.run([sys.executable, str(child), str(workdir), str(seconds)], env=env, capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    return int(proc.stdout.strip())
