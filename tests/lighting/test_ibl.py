"""IBL: reading HDR environments, quality names, properties and the
methods that reset the GPU side. The GPU side itself is tested in C++."""

import math
import pathlib

import numpy as np
import pytest

from mervane._mervane import IBL
from hdr_files import header, hdr_file, flat_rows, rgbe_pixels


@pytest.fixture
def sky(tmp_path):
    return hdr_file(tmp_path / "sky.hdr", 16, 8, rle=True)


@pytest.mark.parametrize("width,height", [(16, 8), (300, 5), (7, 3), (1, 1)])
def test_reads_files_of_an_independent_writer(tmp_path, width, height):
    """OpenCV writes run-length rows for widths 8..32767 and flat rows otherwise."""
    cv2 = pytest.importorskip("cv2")
    img = (np.random.default_rng(1).random((height, width, 3)) * 8).astype(np.float32)
    path = str(tmp_path / "cv.hdr")
    assert cv2.imwrite(path, img)
    ibl = IBL.from_hdr(path)
    assert ibl.dimensions == (width, height)
    assert ibl.path == path


@pytest.mark.parametrize("rle", [False, True])
@pytest.mark.parametrize("extra", [b"", b"EXPOSURE=2.0\n# made by the tests\n"])
def test_reads_flat_and_run_length_files(tmp_path, rle, extra):
    ibl = IBL.from_hdr(hdr_file(tmp_path / "t.hdr", 40, 6, rle=rle, extra=extra))
    assert ibl.dimensions == (40, 6)


FLAT_4x2 = flat_rows(rgbe_pixels(4, 2))


@pytest.mark.parametrize(
    "content,text",
    [
        (b"", "Upload error: Invalid HDR file: missing magic header"),
        (b"#?RADIANC\n", "Upload error: Invalid HDR file: missing magic header"),
        (b"#?RGBE\nFORMAT=32-bit_rle_rgb\n\n", "Upload error: Unsupported HDR format: FORMAT=32-bit_rle_rgb"),
        (b"#?RADIANCE\nEXPOSURE=1\n\n-Y 2 +X 4\n", "Upload error: HDR file missing FORMAT specification"),
        (b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 512 +X\n", "Upload error: Invalid HDR resolution line: -Y 512 +X"),
        (b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y abc +X 16\n", "Upload error: Invalid HDR height: abc"),
        (b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X -4\n", "Upload error: Invalid HDR width: -4"),
        (b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 0 +X 16\n", "Upload error: HDR image dimensions cannot be zero"),
        (header(4, 2) + FLAT_4x2[:22], "IO error: Failed to read pixel data at row 1: unexpected end of file"),
        (header(4, 2) + FLAT_4x2[:16], "IO error: Failed to read scanline header at row 1: unexpected end of file"),
        (header(4, 1) + bytes([2, 2, 0, 4, 5]), "Upload error: HDR literal run exceeds scanline width"),
        (header(4, 1) + bytes([2, 2, 0, 4, 133, 1]), "Upload error: HDR RLE run exceeds scanline width"),
        (header(4, 1) + bytes([2, 2, 0, 4]), "IO error: Failed to read RLE run info: unexpected end of file"),
        (header(4, 1) + bytes([2, 2, 0, 4, 2, 9]), "IO error: Failed to read literal value: unexpected end of file"),
        (header(4, 1) + bytes([2, 2, 0, 4, 132]), "IO error: Failed to read RLE repeat value: unexpected end of file"),
        (b"#?RADIANCE\n" + b"x" * 100000, "IO error: Failed to read HDR header: line longer than 65536 bytes"),
    ],
)
def test_malformed_files_raise_the_readers_text(tmp_path, content, text):
    path = tmp_path / "bad.hdr"
    path.write_bytes(content)
    with pytest.raises(OSError) as err:
        IBL.from_hdr(str(path))
    assert str(err.value).startswith(f"Failed to load HDR file '{path}': {text}")


def test_missing_file(tmp_path):
    with pytest.raises(OSError, match=r"^Failed to load HDR file '.*none\.hdr': IO error: Failed to open HDR file: "):
        IBL.from_hdr(str(tmp_path / "none.hdr"))


# The second size makes width * height * 12 + width * 4 a multiple of 2^64.
@pytest.mark.parametrize("width,height", [(4000000000, 4000000000), (1 << 30, 1431655765)])
def test_huge_declared_sizes_fail_without_allocating(tmp_path, width, height):
    huge = tmp_path / "huge.hdr"
    huge.write_bytes(header(width, height) + b"\0" * 64)
    with pytest.raises(OSError, match="needs at least .* bytes of pixel data"):
        IBL.from_hdr(str(huge))


@pytest.mark.parametrize(
    "quality,name,base",
    [(None, "medium", 256), ("low", "low", 128), ("ULTRA", "ultra", 1024), ("High", "high", 512), ("auto", "medium", 256)],
)
def test_quality_names_and_their_base_resolution(sky, quality, name, base):
    ibl = IBL.from_hdr(sky) if quality is None else IBL.from_hdr(sky, quality=quality)
    assert (ibl.quality, ibl.base_resolution(), ibl.cache_dir(), ibl.intensity) == (name, base, None, 1.0)


def test_argument_checks_come_before_the_file_is_read(tmp_path):
    missing = str(tmp_path / "none.hdr")
    with pytest.raises(ValueError, match=r"^intensity must be >= 0$"):
        IBL.from_hdr(missing, intensity=-0.5)
    with pytest.raises(ValueError) as err:
        IBL.from_hdr(missing, quality="Best")
    assert str(err.value) == "Invalid quality level: 'Best'. Must be 'low', 'medium', 'high', 'ultra', or 'auto'"
    with pytest.raises(TypeError, match=r"^argument 'path': "):
        IBL.from_hdr(pathlib.Path(missing))
    with pytest.raises(TypeError, match=r"^argument 'quality': "):
        IBL.from_hdr(missing, quality=3)
    with pytest.raises(TypeError, match="No constructor defined"):
        IBL()


@pytest.mark.parametrize("bad, message", [
    (math.nan, r"intensity must be finite as a 32-bit float \(got NaN\)"),
    (math.inf, r"intensity must be finite as a 32-bit float \(got inf\)"),
    (1e39, r"intensity must be finite as a 32-bit float \(got inf\)"),
    (1e25, r"intensity must be <= 10000"),
    (-math.inf, r"intensity must be >= 0"),
])
def test_intensity_not_finite_or_too_large_is_refused(sky, bad, message):
    with pytest.raises(ValueError, match=rf"^{message}$"):
        IBL.from_hdr(sky, intensity=bad)
    ibl = IBL.from_hdr(sky, intensity=2.0)
    with pytest.raises(ValueError, match=rf"^{message}$"):
        ibl.intensity = bad
    assert ibl.intensity == 2.0
    ibl.intensity = 10000.0
    assert ibl.intensity == 10000.0


@pytest.mark.parametrize("bad, shown", [(math.nan, "NaN"), (-math.inf, "-inf"), (1e300, "inf")])
def test_rotation_not_finite_is_refused(sky, bad, shown):
    message = rf"^rotation_deg must be finite as a 32-bit float \(got {shown}\)$"
    with pytest.raises(ValueError, match=message.replace("rotation_deg", "rotate_deg")):
        IBL.from_hdr(sky, rotate_deg=bad)
    ibl = IBL.from_hdr(sky, rotate_deg=30.0)
    with pytest.raises(ValueError, match=message):
        ibl.rotation_deg = bad
    assert ibl.rotation_deg == 30.0


def test_properties_and_representation(sky):
    ibl = IBL.from_hdr(sky, intensity=2.0, rotate_deg=90.0, quality="medium")
    assert repr(ibl) == f"IBL(path='{sky}', intensity=2.0, rotation_deg=90.0, quality='medium')"
    ibl.intensity = 0.0
    with pytest.raises(ValueError, match=r"^intensity must be >= 0$"):
        ibl.intensity = -1.0
    assert ibl.intensity == 0.0
    ibl.rotation_deg = -45.5
    assert ibl.rotation_deg == -45.5
    with pytest.raises(TypeError, match=r"^argument 'value': "):
        ibl.intensity = "bright"
    for name in ("intensity", "rotation_deg"):
        with pytest.raises(AttributeError, match="can't delete attribute"):
            delattr(ibl, name)
    for name in ("path", "quality", "dimensions"):
        with pytest.raises(AttributeError):
            setattr(ibl, name, None)


def test_methods_that_change_the_precompute_inputs(sky, tmp_path):
    ibl = IBL.from_hdr(sky, quality="low")
    ibl.set_base_resolution(5)
    assert ibl.base_resolution() == 16
    ibl.set_base_resolution(4096)
    assert ibl.base_resolution() == 4096
    with pytest.raises(OverflowError):
        ibl.set_base_resolution(-1)
    ibl.set_cache_dir(str(tmp_path / "cache"))
    assert ibl.cache_dir() == str(tmp_path / "cache")
    assert not (tmp_path / "cache").exists()  # created by the first render only
    ibl.set_cache_dir(None)
    assert ibl.cache_dir() is None
    ibl.set_cache_dir()
    assert ibl.cache_dir() is None
    ibl.configure_quality("HIGH")
    assert (ibl.quality, ibl.base_resolution()) == ("high", 512)
    with pytest.raises(ValueError) as err:
        ibl.configure_quality("auto")
    assert str(err.value) == "Invalid quality level: 'auto'. Must be 'low', 'medium', 'high', or 'ultra'"
    assert ibl.quality == "high"
