"""io_export_obj_py / io_export_stl_py at destinations that cannot be written: the error names the path."""

import os

import pytest
from destination_support import error_text, read_only_folder
from geometry_support import make_mesh

from mervane import _mervane as m

WRITERS = {
    "OBJ": lambda path: m.io_export_obj_py(path, make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])),
    "STL": lambda path: m.io_export_stl_py(path, make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])),
}


@pytest.fixture(params=["directory", "read-only folder", "looping folder"])
def destination(request, tmp_path):
    """(path, user to write as, the OS's error text) for each kind of destination."""
    if request.param == "directory":
        (tmp_path / "out").mkdir()
        yield str(tmp_path / "out"), None, "Is a directory (os error 21)"
    elif request.param == "looping folder":
        (tmp_path / "loop").symlink_to("loop")
        yield str(tmp_path / "loop" / "out"), None, "Too many levels of symbolic links (os error 40)"
    else:
        with read_only_folder() as (folder, user):
            yield os.path.join(folder, "out"), user, "Permission denied (os error 13)"


@pytest.mark.parametrize("fmt", sorted(WRITERS))
def test_unwritable_destination_names_the_path(fmt, destination):
    """A directory, a read-only folder and a folder that links to itself: an IO error naming the path as given."""
    path, user, os_error = destination
    expected = f"[IO] IO error: failed to create output {fmt} at {path}: {os_error}"
    assert error_text(WRITERS[fmt], path, user) == expected
    assert not os.path.isfile(path)
