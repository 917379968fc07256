"""read_laz_points_info against files written by laspy: declared count,
scaled and offset first coordinates, colour flag; LAZ twins give the same
answers; bad input ends in the documented exception."""

import os
import pathlib
import sys

import numpy as np
import pytest

from mervane._mervane import read_laz_points_info

from las_files import COLOUR_FORMATS, patch, write

CASES = [("1.2", f) for f in (0, 1, 2, 3)] + [("1.4", f) for f in (0, 1, 2, 3, 6, 7, 8)]


def expected(las, n=3):
    xyz = np.column_stack([las.x, las.y, las.z])[:n]
    return xyz.ravel().tolist()


@pytest.mark.parametrize("version,point_format", CASES)
@pytest.mark.parametrize("compressed", [False, True], ids=["las", "laz"])
def test_count_coordinates_and_colour_match_laspy(tmp_path, version, point_format, compressed):
    """Every version and format gives laspy's count, x/y/z and colour flag."""
    path = tmp_path / ("p.laz" if compressed else "p.las")
    las = write(path, version, point_format, 7, compressed=compressed, seed=point_format)
    count, coords, has_rgb = read_laz_points_info(str(path))
    assert count == 7
    assert coords == expected(las)
    assert has_rgb == (point_format in COLOUR_FORMATS)


@pytest.mark.parametrize("compressed", [False, True], ids=["las", "laz"])
def test_short_files(tmp_path, compressed):
    """No points: (0, [], False) even with colour; two points: six floats."""
    empty = tmp_path / ("e.laz" if compressed else "e.las")
    write(empty, "1.2", 3, 0, compressed=compressed)
    assert read_laz_points_info(str(empty)) == (0, [], False)
    two = tmp_path / ("t.laz" if compressed else "t.las")
    las = write(two, "1.4", 7, 2, compressed=compressed)
    assert read_laz_points_info(str(two)) == (2, expected(las), True)


def test_scale_and_offset_are_applied(tmp_path):
    """(1000, 2000, 300) under scale 0.01 and offset (500000, 4000000, 0)."""
    import laspy

    header = laspy.LasHeader(point_format=0, version="1.2")
    header.scales = np.array([0.01, 0.01, 0.01])
    header.offsets = np.array([500000.0, 4000000.0, 0.0])
    las = laspy.LasData(header)
    las.X = np.array([1000], dtype=np.int32)
    las.Y = np.array([2000], dtype=np.int32)
    las.Z = np.array([300], dtype=np.int32)
    path = tmp_path / "s.las"
    las.write(str(path))
    assert read_laz_points_info(str(path)) == (1, [500010.0, 4000020.0, 3.0], False)


@pytest.fixture(scope="module")
def million_laz(tmp_path_factory):
    path = tmp_path_factory.mktemp("big") / "million.laz"
    las = write(path, "1.4", 6, 1_000_000, compressed=True)
    return path, expected(las)


def test_million_points_read_only_three(million_laz, tmp_path):
    """A million points: the declared count, nine floats. A declared count far
    beyond the records in the file is returned as declared."""
    path, first = million_laz
    assert read_laz_points_info(str(path)) == (1_000_000, first, False)
    small = tmp_path / "claims_more.las"
    las = write(small, "1.2", 1, 4)
    patch(small, 107, "I", 1_000_000)
    assert read_laz_points_info(str(small)) == (1_000_000, expected(las), False)
    few = tmp_path / "two_of_a_million.las"
    las = write(few, "1.2", 1, 2)
    patch(few, 107, "I", 1_000_000)
    assert read_laz_points_info(str(few)) == (1_000_000, expected(las), False)


def test_paths_other_than_str_are_type_errors(tmp_path):
    path = tmp_path / "p.las"
    write(path, "1.2", 0, 1)
    for bad in (pathlib.Path(path), str(path).encode(), None):
        with pytest.raises(TypeError, match="argument 'path'"):
            read_laz_points_info(bad)


def damaged_file(tmp_path, offset, fmt, value, version="1.2", point_format=3):
    path = tmp_path / "d.las"
    write(path, version, point_format, 3)
    patch(path, offset, fmt, value)
    return path


@pytest.mark.parametrize(
    "offset,fmt,value,text",
    [
        (96, "I", 10_000_000, "point data offset 10000000 is beyond the end of the file"),
        (96, "I", 100, "point data offset 100 lies inside the header"),
        (94, "H", 60000, "header size 60000 is beyond the end of the file"),
        (94, "H", 100, "header size 100 is smaller than version 1.2 needs"),
        (105, "H", 60000, "record length 60000 is beyond the end of the file"),
        (105, "H", 20, "record length 20 is shorter than point format 3 needs"),
        (104, "B", 12, "point format 12 is not supported"),
        (24, "B", 2, "version 2.2 is not supported"),
    ],
)
def test_damaged_headers(tmp_path, offset, fmt, value, text):
    """Header numbers are checked against the file before they are used."""
    path = damaged_file(tmp_path, offset, fmt, value)
    with pytest.raises(OSError, match="^LAS header is damaged: " + text):
        read_laz_points_info(str(path))


def test_files_that_are_not_las(tmp_path):
    """Missing, empty, foreign and truncated files; a directory and a FIFO are
    refused with the system's text, without waiting on the FIFO."""
    with pytest.raises(OSError, match="No such file or directory"):
        read_laz_points_info(str(tmp_path / "missing.las"))
    for name, data in [("empty.las", b""), ("foreign.las", b"PK\x03\x04" + b"\0" * 400), ("las.las", b"LAS")]:
        (tmp_path / name).write_bytes(data)
        with pytest.raises(OSError, match="^not a LAS or LAZ file$"):
            read_laz_points_info(str(tmp_path / name))
    full = tmp_path / "full.las"
    write(full, "1.4", 6, 3)
    for cut in (100, 300):
        (tmp_path / "cut.las").write_bytes(full.read_bytes()[:cut])
        with pytest.raises(OSError, match="^LAS header is damaged: "):
            read_laz_points_info(str(tmp_path / "cut.las"))
    with pytest.raises(OSError, match="Is a directory"):
        read_laz_points_info(str(tmp_path))
    fifo = tmp_path / "fifo.las"
    os.mkfifo(fifo)
    with pytest.raises(OSError, match="Illegal seek"):
        read_laz_points_info(str(fifo))


def test_cut_point_data_ends_the_points(tmp_path):
    """A LAS file cut inside its second record returns the first point only."""
    path = tmp_path / "p.las"
    las = write(path, "1.2", 1, 5)
    data = path.read_bytes()
    path.write_bytes(data[: las.header.offset_to_point_data + 28 + 10])
    assert read_laz_points_info(str(path)) == (5, expected(las, 1), False)


def test_laz_without_its_record_and_with_damaged_chunks(tmp_path):
    """The laszip VLR is required; a broken chunk is a read error, not a crash."""
    path = tmp_path / "p.laz"
    las = write(path, "1.2", 3, 50, compressed=True)
    data = bytearray(path.read_bytes())
    user_id = data.find(b"laszip encoded")
    no_vlr = bytearray(data)
    no_vlr[user_id : user_id + 14] = b"somebody else\0"
    (tmp_path / "novlr.laz").write_bytes(no_vlr)
    with pytest.raises(OSError, match="^LAS header is damaged: compressed points without the laszip record$"):
        read_laz_points_info(str(tmp_path / "novlr.laz"))
    long_vlr = bytearray(data)
    long_vlr[user_id + 18 : user_id + 20] = (60000).to_bytes(2, "little")  # the record's length
    (tmp_path / "long_vlr.laz").write_bytes(long_vlr)
    with pytest.raises(OSError, match="^LAS header is damaged: variable length record [0-9] runs into the point data$"):
        read_laz_points_info(str(tmp_path / "long_vlr.laz"))
    start = las.header.offset_to_point_data
    broken = data[: start + 8] + bytes(len(data) - start - 8)
    (tmp_path / "broken.laz").write_bytes(broken)
    try:
        count, coords, _ = read_laz_points_info(str(tmp_path / "broken.laz"))
    except (OSError, RuntimeError):
        pass
    else:
        assert count == 50 and len(coords) <= 9


def test_laz_without_lazrs_is_an_os_error(tmp_path, monkeypatch):
    """A broken install (lazrs not importable) fails LAZ files only."""
    write(tmp_path / "p.laz", "1.2", 0, 2, compressed=True)
    write(tmp_path / "p.las", "1.2", 0, 2)
    monkeypatch.setitem(sys.modules, "lazrs", None)
    with pytest.raises(OSError, match="^LAZ decompression needs the Python package lazrs$"):
        read_laz_points_info(str(tmp_path / "p.laz"))
    assert read_laz_points_info(str(tmp_path / "p.las"))[0] == 2


@pytest.mark.parametrize("version,point_format,size", [("1.2", 1, 28), ("1.2", 3, 34), ("1.4", 6, 30)])
def test_laz_record_length_must_match_its_items(tmp_path, version, point_format, size):
    """A LAZ record length other than the laszip items' total would misplace
    every point after the first; it is a damaged header."""
    path = tmp_path / "p.laz"
    write(path, version, point_format, 5, compressed=True)
    patch(path, 105, "H", size + 6)
    with pytest.raises(OSError, match=f"^LAS header is damaged: record length {size + 6} does not match the "
                                      f"laszip record's {size} bytes per point$"):
        read_laz_points_info(str(path))


def test_laz_points_come_from_the_file_that_was_checked(tmp_path, monkeypatch):
    """Replacing the file behind the path while the reader works (here: when
    lazrs is imported, after the header and chunk checks) changes nothing: the
    points are decompressed from the file that was opened and checked."""
    import builtins

    path, other = tmp_path / "p.laz", tmp_path / "other.laz"
    las = write(path, "1.2", 3, 5, compressed=True, seed=1)
    write(other, "1.2", 3, 5, compressed=True, seed=2)
    real_import = builtins.__import__

    def swapping_import(name, *args, **kwargs):
        if name == "lazrs" and other.exists():
            os.replace(other, path)
        return real_import(name, *args, **kwargs)

    monkeypatch.setattr(builtins, "__import__", swapping_import)
    assert read_laz_points_info(str(path)) == (5, expected(las), True)
    assert not other.exists()
