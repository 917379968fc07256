"""io_export_obj_py / io_export_stl_py at destinations that cannot be written: the error names the path."""

import os
import shutil
import tempfile

import pytest
from geometry_support import make_mesh

from mervane import _mervane as m

NOBODY = 65534

WRITERS = {
    "OBJ": lambda path: m.io_export_obj_py(path, make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])),
    "STL": lambda path: m.io_export_stl_py(path, make_mesh([[0, 0, 0], [1, 0, 0], [0, 1, 0]], [0, 1, 2])),
}


def error_text(write, path, user=None):
    """The text of the RuntimeError that writing `path` raises; with `user`,
    raised in a forked child running as that user (root may write anywhere)."""
    if user is None:
        with pytest.raises(RuntimeError) as e:
            write(path)
        return str(e.value)
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        text = "no error"
        try:
            os.setgid(user)
            os.setuid(user)
            write(path)
        except BaseException as e:  # noqa: BLE001 - the child reports whatever it met
            text = str(e)
        os.write(write_end, text.encode())
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        text = f.read().decode()
    assert os.waitpid(pid, 0)[1] == 0
    return text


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
        # A folder anyone may reach, read-only; as root the write runs as nobody.
        base = tempfile.mkdtemp()
        os.chmod(base, 0o755)
        os.mkdir(os.path.join(base, "ro"), 0o555)
        try:
            user = NOBODY if os.geteuid() == 0 else None
            yield os.path.join(base, "ro", "out"), user, "Permission denied (os error 13)"
        finally:
            os.chmod(os.path.join(base, "ro"), 0o755)
            shutil.rmtree(base)


@pytest.mark.parametrize("fmt", sorted(WRITERS))
def test_unwritable_destination_names_the_path(fmt, destination):
    """A directory, a read-only folder and a folder that links to itself: an IO error naming the path as given."""
    path, user, os_error = destination
    expected = f"[IO] IO error: failed to create output {fmt} at {path}: {os_error}"
    assert error_text(WRITERS[fmt], path, user) == expected
    assert not os.path.isfile(path)
