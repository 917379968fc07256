"""Bounded mutation test of the HDR reader: cut, bit-flipped and re-sized
copies of valid files, read in a child process for a few seconds, end in
the reader's error or an image, never in a crash, a hang or an allocation
beyond the child's memory limit."""

from pathlib import Path

from mutation_support import run_child


def test_mutated_files_never_crash_the_reader(tmp_path):
    assert run_child(Path(__file__).with_name("hdr_mutation_child.py"), tmp_path, 3) > 100
