"""Frame: the class surface, to_numpy, and save with its extension rule, file
replacement and failure texts. Half-float and other formats are covered by
the C++ tests (Python can only make sRGB frames)."""

import os
import stat
import subprocess
import sys

import numpy as np
import pytest
from PIL import Image

import mervane


def png_pixels(path):
    with Image.open(path) as img:
        assert img.format == "PNG" and img.mode == "RGBA"
        return np.asarray(img)


def test_frame_is_made_only_by_the_system():
    """Calling the class refuses; with arguments it fails in argument parsing."""
    with pytest.raises(RuntimeError) as err:
        mervane.Frame()
    assert str(err.value) == "Frame objects are constructed internally by mervane"
    with pytest.raises(TypeError):
        mervane.Frame(1)
    assert mervane.Frame.__text_signature__ == "()"
    assert mervane.Frame.__doc__ == ""
    assert mervane.Frame.__module__ == "mervane._mervane"


def test_frame_has_no_instance_attributes_or_subclasses(pattern):
    """No __dict__, no weak references, no subclassing."""
    import weakref

    frame = pattern(2, 2)
    with pytest.raises(AttributeError):
        frame.extra = 1
    with pytest.raises(TypeError):
        weakref.ref(frame)
    with pytest.raises(TypeError):
        type("Sub", (mervane.Frame,), {})


def test_to_numpy_rows_run_top_to_bottom(pattern):
    """A 3x2 frame gives shape (2, 3, 4); the first index picks the row from
    the top (green grows with it), the second the column (red grows)."""
    pixels = pattern(3, 2).to_numpy()
    assert pixels.shape == (2, 3, 4)
    assert pixels.flags["C_CONTIGUOUS"] and pixels.flags["OWNDATA"] is False
    assert pixels[1, 0, 1] > pixels[0, 0, 1] == 0
    assert pixels[0, 2, 0] > pixels[0, 1, 0] > pixels[0, 0, 0] == 0


def test_to_numpy_reads_afresh_each_call(pattern):
    """Each call returns a new array; changing one leaves the next intact."""
    frame = pattern(4, 4)
    first = frame.to_numpy()
    first[:] = 7
    assert frame.to_numpy()[0, 0, 3] == 255


def test_saved_png_decodes_to_the_frame_pixels(pattern, tmp_path):
    """An independent decoder reads back exactly what to_numpy returns, as a
    plain 8-bit RGBA PNG with no colour chunks."""
    frame = pattern(70, 33)
    path = tmp_path / "pattern.png"
    assert frame.save(str(path)) is None
    np.testing.assert_array_equal(png_pixels(path), frame.to_numpy())
    with Image.open(path) as img:
        assert not {"gamma", "srgb", "icc_profile", "chromaticity", "dpi"} & set(img.info)


@pytest.mark.parametrize("name", ["out.PNG", "out", ".png", "dir.v2/out.Png"])
def test_png_extension_rule_accepts(pattern, tmp_path, name):
    """The extension is compared ignoring case; a name without an extension,
    or whose only dot leads it, is written as PNG as given."""
    path = tmp_path / name
    path.parent.mkdir(exist_ok=True)
    pattern(4, 3).save(str(path))
    assert png_pixels(path).shape == (3, 4, 4)


@pytest.mark.parametrize("name, shown", [("out.jpg", ".jpg"), ("out.", "."), ("out.exr", ".exr"), ("a.png.bak", ".bak")])
def test_png_extension_rule_refuses(pattern, tmp_path, name, shown):
    """Another extension is a ValueError showing it; nothing is written."""
    with pytest.raises(ValueError) as err:
        pattern(4, 3).save(str(tmp_path / name))
    assert str(err.value) == "expected .png extension for RGBA8 frame save, got " + shown
    assert os.listdir(tmp_path) == []


def test_save_replaces_an_existing_file(pattern, tmp_path):
    """Saving twice to one path leaves the second image, and no temporary file."""
    path = tmp_path / "twice.png"
    pattern(8, 8).save(str(path))
    pattern(5, 2).save(str(path))
    assert png_pixels(path).shape == (2, 5, 4)
    assert os.listdir(tmp_path) == ["twice.png"]


def test_save_into_a_missing_directory_fails_with_the_os_error(pattern, tmp_path):
    """The chain names the path as given and the operating system's error."""
    path = str(tmp_path / "missing" / "out.png")
    with pytest.raises(RuntimeError) as err:
        pattern(4, 4).save(path)
    assert str(err.value) == (
        f"failed to write PNG: failed to create output PNG at {path}: No such file or directory (os error 2)"
    )


def test_failed_save_keeps_what_was_at_the_path(pattern, tmp_path):
    """A path that is a directory fails with the error creating the file
    there gives; the directory and its content stay and no temporary file is
    left behind."""
    target = tmp_path / "taken.png"
    target.mkdir()
    (target / "keep.txt").write_text("kept")
    with pytest.raises(RuntimeError) as err:
        pattern(4, 4).save(str(target))
    assert str(err.value) == (
        f"failed to write PNG: failed to create output PNG at {target}: Is a directory (os error 21)"
    )
    assert (target / "keep.txt").read_text() == "kept"
    assert sorted(os.listdir(tmp_path)) == ["taken.png"]


@pytest.mark.parametrize(
    "write, ext",
    [
        (lambda frame, path: frame.save(path), "png"),
        (lambda frame, path: mervane.numpy_to_exr(path, np.zeros((2, 2), np.float32)), "exr"),
    ],
)
def test_path_with_an_embedded_nul_is_refused(pattern, tmp_path, write, ext):
    """A path with a NUL inside fails with the writer's chain and writes
    nothing, neither at the text before the NUL nor anywhere else."""
    path = str(tmp_path / "cut") + "\0." + ext
    with pytest.raises(RuntimeError, match="file name contained an unexpected NUL byte$"):
        write(pattern(2, 2), path)
    assert os.listdir(tmp_path) == []


def test_save_argument_must_be_text(pattern):
    """A non-str path fails in argument conversion naming `path`."""
    with pytest.raises(TypeError) as err:
        pattern(2, 2).save(b"out.png")
    assert str(err.value).startswith("argument 'path': ")


def test_frames_outlive_many_renders(pattern):
    """Frames dropped and made repeatedly release their textures; the shared
    device lives on."""
    for _ in range(20):
        frame = pattern(256, 256)
        del frame
    assert pattern(2, 2).to_numpy().shape == (2, 2, 4)


@pytest.mark.parametrize(
    "write, ext",
    [
        ("mervane.render_debug_pattern_frame(2, 2).save(path)", "png"),
        ("mervane.numpy_to_exr(path, np.zeros((2, 2), np.float32))", "exr"),
        ("mervane.Scene(16, 16, grid=4).render_png(path)", "png"),
    ],
    ids=["Frame.save", "numpy_to_exr", "Scene.render_png"],
)
def test_fifo_without_a_reader_fails_at_once_naming_it(tmp_path, write, ext):
    """Writing to a FIFO that no process reads is an error naming the FIFO,
    not a wait for a reader; the FIFO stays and nothing else is written. The
    write runs in a child, which is killed should it block."""
    fifo = tmp_path / f"pipe.{ext}"
    os.mkfifo(fifo)
    code = (
        "import sys\nimport numpy as np\nimport mervane\npath = sys.argv[1]\n"
        f"try:\n    {write}\nexcept RuntimeError as e:\n    print(e)\n"
    )
    try:
        out = subprocess.run([sys.executable, "-c", code, str(fifo)], capture_output=True, text=True, timeout=30)
    except subprocess.TimeoutExpired:
        pytest.fail("the write blocked waiting for a reader")
    assert out.returncode == 0, out.stderr
    assert f"nothing is reading the FIFO {fifo}: No such device or address (os error 6)" in out.stdout
    assert stat.S_ISFIFO(os.stat(fifo).st_mode)
    assert os.listdir(tmp_path) == [fifo.name]


def test_dev_null_accepts_a_frame(pattern):
    """A device is written in place, as before."""
    pattern(4, 4).save("/dev/null")
