"""Bounded mutation test of the CityJSON and GeoJSON readers: cut, bit-flipped, spliced and re-numbered copies
of valid documents, read in a child process for a few seconds, end in the reader's ValueError or a result, never
in a crash, a hang or an allocation beyond the child's memory limit."""

from pathlib import Path

from mutation_support import run_child


def test_mutated_documents_never_crash_the_readers(tmp_path):
    assert run_child(Path(__file__).with_name("gis_mutation_child.py"), tmp_path, 4) > 200
