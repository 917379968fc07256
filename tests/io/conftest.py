"""Puts the geometry and io test helpers on the import path and shares the io fixtures."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "geometry"))
sys.path.insert(0, os.path.dirname(__file__))


@pytest.fixture
def write_text(tmp_path):
    """Writes text (or bytes) to a file under tmp_path and returns its path as a str."""

    def write(name, content):
        p = tmp_path / name
        p.parent.mkdir(parents=True, exist_ok=True)
        if isinstance(content, bytes):
            p.write_bytes(content)
        else:
            p.write_text(content, encoding="utf-8", newline="")
        return str(p)

    return write
