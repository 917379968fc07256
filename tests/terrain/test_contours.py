"""TerrainSpike.contour_extract: cases, saddles, spacing, levels, bad input, a contourpy cross-check and the
bound on its output."""

import json
import re
import sys
import textwrap
from pathlib import Path

import numpy as np
import pytest
from child_process import run_in_session

import mervane

LIMIT = 16777216  # polylines


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(64, 64)


def segments(result):
    return [(p["level"], p["points"].tolist()) for p in result["polylines"]]


def test_single_corner_cell_and_dict_layout(spike):
    heights = np.array([1, 0, 0, 0], np.float32)  # case 1: left to top
    out = spike.contour_extract(heights, 2, 2, levels=[0.5])
    assert list(out) == ["polyline_count", "total_points", "polylines"]
    assert (out["polyline_count"], out["total_points"]) == (1, 2)
    piece = out["polylines"][0]
    assert list(piece) == ["level", "points"]
    assert piece["points"].dtype == np.float32 and piece["points"].shape == (2, 2)
    assert segments(out) == [(0.5, [[0.0, 0.5], [0.5, 0.0]])]


@pytest.mark.parametrize(
    "corners, expected",
    [
        # saddles: two segments, always paired the same way
        ([0, 1, 1, 0], [[[0.5, 0.0], [1.0, 0.5]], [[0.5, 1.0], [0.0, 0.5]]]),
        ([1, 0, 0, 1], [[[0.0, 0.5], [0.5, 0.0]], [[1.0, 0.5], [0.5, 1.0]]]),
        # a case and its complement give the same segment reversed
        ([1, 1, 0, 0], [[[0.0, 0.5], [1.0, 0.5]]]),
        ([0, 0, 1, 1], [[[1.0, 0.5], [0.0, 0.5]]]),
        ([0, 1, 0, 1], [[[0.5, 0.0], [0.5, 1.0]]]),
        ([1, 1, 1, 1], []),
        ([0, 0, 0, 0], []),
        # a cell with a NaN or infinite corner has nothing to interpolate: no piece, never NaN points
        ([np.nan, 1, 1, 1], []),
        ([1, 0, np.nan, 0], []),
        ([np.inf, 0, 0, 0], []),
        ([1, 1, -np.inf, 1], []),
    ],
)
def test_cell_cases(spike, corners, expected):
    out = spike.contour_extract(np.array(corners, np.float32), 2, 2, levels=[0.5])
    got = [p["points"] for p in out["polylines"]]
    assert len(got) == len(expected)
    for g, e in zip(got, expected):
        np.testing.assert_array_equal(g, np.array(e, np.float32))


def test_oriented_with_high_side_on_the_right(spike):
    rng = np.random.default_rng(3)
    w, h, level = 9, 7, 0.2
    z = rng.standard_normal((h, w)).astype(np.float32)
    out = spike.contour_extract(z.ravel(), w, h, levels=[level])
    checked = 0
    for p in out["polylines"]:
        (ax, ay), (bx, by) = p["points"].astype(np.float64)
        c, r = int((ax + bx) / 2), int((ay + by) / 2)  # the midpoint lies inside the piece's cell
        corners = [(c, r), (c + 1, r), (c, r + 1), (c + 1, r + 1)]
        high = [(x, y) for x, y in corners if z[y, x] >= level]
        if len(high) == 2 and high[0][0] != high[1][0] and high[0][1] != high[1][1]:
            continue  # saddle
        for x, y in high:
            assert (bx - ax) * (y - ay) - (by - ay) * (x - ax) < 0
        checked += 1
    assert checked > 10


def test_spacing_scales_coordinates_and_levels_repeat_in_order(spike):
    heights = np.array([0, 2, 0, 2], np.float32)  # a vertical line at t = level / 2
    out = spike.contour_extract(heights, 2, 2, 2.0, 3.0, levels=[1.0, 0.5, 1.0])
    assert segments(out) == [
        (1.0, [[1.0, 0.0], [1.0, 3.0]]),
        (0.5, [[0.5, 0.0], [0.5, 3.0]]),
        (1.0, [[1.0, 0.0], [1.0, 3.0]]),
    ]


def test_nearly_flat_edge_interpolates_at_the_midpoint(spike):
    up = np.nextafter(np.float32(1), np.float32(2))
    heights = np.array([1, up, 1, up], np.float32)  # case 10 across edges of height difference below 1e-6
    out = spike.contour_extract(heights, 2, 2, levels=[float(up)])
    assert [pts for _, pts in segments(out)] == [[[0.5, 0.0], [0.5, 1.0]]]


@pytest.mark.parametrize("holes", [[], [(0, 0), (5, 7), (12, 20), (29, 39), (17, 0)]])
def test_crossings_lie_on_edges_and_match_contourpy(spike, holes):
    """NaN samples (holes) drop the cells around them, as contourpy masks them without corner triangles."""
    contourpy = pytest.importorskip("contourpy")
    rng = np.random.default_rng(11)
    h, w = 30, 40
    r, c = np.mgrid[0:h, 0:w]
    z = (np.sin(c * 0.31) * np.cos(r * 0.27) + 0.3 * rng.standard_normal((h, w))).astype(np.float32)
    for hr, hc in holes:
        z[hr, hc] = np.nan
    for level in (-0.4, 0.0, 0.55):
        out = spike.contour_extract(z.ravel(), w, h, levels=[level])
        ours = set()
        for p in out["polylines"]:
            for x, y in p["points"].astype(np.float64):
                on_col, on_row = float(x).is_integer(), float(y).is_integer()
                assert on_col or on_row
                if on_col and not on_row:
                    x0, r0 = int(x), int(np.floor(y))
                    a, b, t = z[r0, x0], z[r0 + 1, x0], y - r0
                else:
                    r0, c0 = int(y), int(np.floor(x))
                    a, b, t = z[r0, c0], z[r0, c0 + 1], x - c0
                assert 0.0 <= t <= 1.0
                assert a + t * (b - a) == pytest.approx(level, abs=1e-4)
                ours.add((float(x), float(y)))
        gen = contourpy.contour_generator(z=z.astype(np.float64), name="serial", line_type="Separate",
                                          corner_mask=False)  # a NaN masks its whole cells, as ours
        theirs = np.unique(np.concatenate(gen.lines(level)), axis=0)
        ours = np.array(sorted(ours))
        dist = np.hypot(*(ours[:, None, :] - theirs[None, :, :]).transpose(2, 0, 1))
        assert len(ours) == len(theirs)
        assert dist.min(axis=1).max() < 1e-4 and dist.min(axis=0).max() < 1e-4


@pytest.mark.parametrize(
    "heights, w, h, kw, message",
    [
        (np.zeros(16, np.float32)[::2], 2, 4, {}, "Heights array must be C-contiguous. Use np.ascontiguousarray()."),
        (np.zeros(12, np.float32), 4, 4, {}, "Heights array length 12 does not match dimensions 4x4=16"),
        (np.zeros(2 * 65536, np.float32), 65536, 65536, {},
         "Heights array length 131072 does not match dimensions 65536x65536=4294967296"),
        (np.zeros(4, np.float32), 2, 2, {"levels": []}, "At least one contour level must be specified"),
        (np.zeros(3, np.float32), 1, 3, {}, "Width and height must be at least 2 for contouring"),
        (np.zeros(4, np.float32), 2, 2, {"dx": 0.0}, "dx and dy must be positive"),
        (np.zeros(4, np.float32), 2, 2, {"dy": -2.0}, "dx and dy must be positive"),
        # order: levels before size, size before spacing
        (np.zeros(1, np.float32), 1, 1, {"levels": [], "dx": 0.0}, "At least one contour level"),
        (np.zeros(1, np.float32), 1, 1, {"dx": 0.0}, "Width and height must be at least 2"),
    ],
)
def test_refusals(spike, heights, w, h, kw, message):
    kw.setdefault("levels", [0.5])
    with pytest.raises(RuntimeError) as e:
        spike.contour_extract(heights, w, h, **kw)
    assert str(e.value).startswith(message)


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda s: s.contour_extract(np.zeros(4, np.float64), 2, 2, levels=[0.5]), "heights"),
        (lambda s: s.contour_extract(np.zeros((2, 2), np.float32), 2, 2, levels=[0.5]), "heights"),
        (lambda s: s.contour_extract(np.zeros(4, np.float32), 2, 2, levels="05"), "levels"),
        (lambda s: s.contour_extract(np.zeros(4, np.float32), 2, 2, 1.0, 1.0, [0.5]), "contour_extract"),
        (lambda s: s.contour_extract(heights=np.zeros(4, np.float32), width=2, height=2, levels=[0.5]),
         "contour_extract"),
    ],
)
def test_conversion_and_signature_refusals(spike, call, name):
    with pytest.raises(TypeError, match=name):
        call(spike)


def piece_count(z, levels):
    """The pieces marching squares gives on grid `z` (rows, columns) at `levels`: one per crossed cell, two per
    saddle, none where a corner is not finite; counted with NumPy a few levels at a time."""
    corners = np.stack([z[:-1, :-1], z[:-1, 1:], z[1:, :-1], z[1:, 1:]]).reshape(4, 1, -1)
    finite = np.isfinite(corners).all(axis=0)
    total = 0
    for chunk in np.array_split(np.asarray(levels, np.float32), max(1, len(levels) // 256)):
        above = corners >= chunk[None, :, None]
        index = above[0] | above[1] << 1 | above[2] << 2 | above[3] << 3
        total += int((((index != 0) & (index != 15)) * (1 + ((index == 6) | (index == 9))) * finite).sum())
    return total


# Runs one extraction with the address space capped 1 GiB above what the process holds once set up, and
# reports what it raised with its peak resident memory.
OVERSIZED = textwrap.dedent("""
    import json, sys
    import numpy as np
    sys.path.insert(0, sys.argv[1])
    from mutation_support import limit_address_space
    import mervane
    data = np.load(sys.argv[2])
    heights, levels = data["heights"], data["levels"].tolist()
    spike = mervane.TerrainSpike(64, 64)
    status = lambda key: next(int(l.split()[1]) * 1024 for l in open("/proc/self/status") if l.startswith(key))
    limit_address_space(status("VmSize:") + (1 << 30))
    try:
        spike.contour_extract(heights.ravel(), heights.shape[1], heights.shape[0], levels=levels)
        outcome = ["returned", ""]
    except BaseException as e:
        outcome = [type(e).__name__, str(e)]
    print(json.dumps(outcome + [status("VmHWM:")]))
""")


@pytest.mark.no_sanitizer
@pytest.mark.parametrize(
    "heights, levels, exact",
    [
        # counting may stop at a batch of levels that passes the limit
        (np.random.default_rng(5).random((64, 64), np.float32), np.linspace(0.0, 1.0, 10000), False),
        # every cell a saddle at 0.5: 2 x 63 x 63 pieces a level, 3716 past the limit at 2114 levels
        ((np.indices((64, 64)).sum(axis=0) % 2).astype(np.float32), np.full(2114, 0.5), True),
    ],
    ids=["noise, 10000 levels", "saddles just past the limit"],
)
def test_oversized_result_is_refused_before_it_is_built(heights, levels, exact, tmp_path):
    """More polylines than the limit: a RuntimeError naming how many (at least) and the limit, raised from a
    counting pass, so the call stays far inside an address space capped 1 GiB above the process's own."""
    data = tmp_path / "input.npz"
    np.savez(data, heights=heights, levels=levels)
    tests = Path(__file__).resolve().parents[1]
    out, _ = run_in_session([sys.executable, "-c", OVERSIZED, str(tests), str(data)], 120,
                            "the oversized extraction did not end within 120 s")
    raised, message, peak = json.loads(out.strip().splitlines()[-1])
    assert raised == "RuntimeError", f"{raised}: {message}"
    found = re.fullmatch(rf"contours at {len(levels)} levels would produce at least (\d+) polylines; "
                         rf"the limit is {LIMIT} polylines", message)
    assert found, message
    total = piece_count(heights, levels)
    assert LIMIT < int(found[1]) <= total
    assert not exact or int(found[1]) == total
    assert peak < 512 << 20, f"peak resident memory {peak >> 20} MiB"
