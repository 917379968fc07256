"""Bounded mutation test of the LAS and LAZ readers: cut, bit-flipped and
re-counted copies of valid files, read in a child process for a few
seconds, end in the reader's error or a result, never in a crash, a hang or
an allocation beyond the child's memory limit."""

import os
import subprocess
import sys
from pathlib import Path

import mervane

CHILD = Path(__file__).with_name("las_mutation_child.py")


def test_mutated_files_never_crash_the_reader(tmp_path):
    env = dict(os.environ)
    roots = [str(Path(mervane.__file__).resolve().parent.parent), str(CHILD.parent)]
    env["PYTHONPATH"] = os.pathsep.join(roots + [env.get("PYTHONPATH", "")])
    proc = subprocess.run([sys.executable, str(CHILD), str(tmp_path), "4"], env=env, capture_output=True,
                          text=True, timeout=120)
    assert proc.returncode == 0, proc.stderr[-2000:]
    assert int(proc.stdout.strip()) > 100
