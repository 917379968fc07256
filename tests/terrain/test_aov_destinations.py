"""AovFrame.save_all at destinations that cannot be written: the error names the path, and folders it made
for nothing are removed."""

import contextlib
import os
import resource
import signal

import numpy as np
import pytest
from destination_support import error_text, read_only_folder

import mervane
from renderer_support import params

NOT_A_FOLDER = "Not a directory (os error 20)"
LOOP = "Too many levels of symbolic links (os error 40)"


@pytest.fixture(scope="module")
def aov(renderer, inputs):
    materials, ibl = inputs
    _, frame = renderer.render_with_aov(materials, ibl, params(mervane, size=(16, 16)),
                                        np.full((8, 8), 0.5, np.float32))
    return frame


def save_all(frame):
    return lambda folder: frame.save_all(folder, "shot")


@pytest.fixture(params=["file", "folder under a file", "/dev/full", "FIFO", "dangling link", "link loop",
                        "folder in a link loop", "folder loop", "name too long", "read-only folder"])
def destination(request, tmp_path):
    """(output_dir, user to write as, the OS's error text) for each kind of destination."""
    kind = request.param
    if kind in ("file", "folder under a file"):
        (tmp_path / "file").write_text("x")
        path = tmp_path / "file" / "sub" if kind == "folder under a file" else tmp_path / "file"
        yield str(path), None, NOT_A_FOLDER
    elif kind == "/dev/full":
        yield "/dev/full", None, NOT_A_FOLDER
    elif kind == "FIFO":
        os.mkfifo(tmp_path / "fifo")
        yield str(tmp_path / "fifo"), None, NOT_A_FOLDER
    elif kind == "dangling link":
        (tmp_path / "link").symlink_to("missing")
        yield str(tmp_path / "link"), None, "File exists (os error 17)"
    elif kind in ("link loop", "folder in a link loop"):
        (tmp_path / "loop").symlink_to("loop")
        path = tmp_path / "loop" / "out" if kind == "folder in a link loop" else tmp_path / "loop"
        yield str(path), None, LOOP
    elif kind == "folder loop":
        (tmp_path / "up").symlink_to(".")  # up/up/... is the same folder until the kernel stops following
        yield str(tmp_path.joinpath(*["up"] * 41, "out")), None, LOOP
    elif kind == "name too long":
        yield str(tmp_path / "new" / ("x" * 256)), None, "File name too long (os error 36)"
    else:
        with read_only_folder() as (folder, user):
            yield os.path.join(folder, "out"), user, "Permission denied (os error 13)"


def test_unwritable_destination_names_the_path(aov, destination, tmp_path):
    """Each folder that cannot be made gives the Part's text with the path as given before the OS's error,
    and leaves nothing behind."""
    folder, user, os_error = destination
    before = sorted(os.listdir(tmp_path))
    assert error_text(save_all(aov), folder, user) == f"failed to create directory: {folder}: {os_error}"
    assert sorted(os.listdir(tmp_path)) == before


@contextlib.contextmanager
def no_room_for_bytes():
    """Every write past a file's first byte fails, as on a full file system (a file-size limit of 0, its
    signal ignored); the limit and the handler are restored afterwards."""
    soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
    handler = signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (0, hard))
    try:
        yield
    finally:
        resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
        signal.signal(signal.SIGXFSZ, handler)


@pytest.mark.parametrize("existing", [False, True], ids=["new folders", "existing folder"])
def test_failed_write_removes_only_the_folders_it_made(aov, tmp_path, existing):
    """When no file could be written, the folders save_all made are gone again; a folder that existed stays."""
    folder = tmp_path / "old" if existing else tmp_path / "new" / "sub"
    if existing:
        folder.mkdir()
    with no_room_for_bytes(), pytest.raises(RuntimeError) as e:
        aov.save_all(str(folder), "shot")
    assert str(e.value).startswith(f"failed to write PNG: failed to create output PNG at {folder}/shot_albedo.png: ")
    assert str(e.value).endswith("File too large (os error 27)")
    assert os.listdir(tmp_path) == (["old"] if existing else [])
    assert not existing or os.listdir(folder) == []
