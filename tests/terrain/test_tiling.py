"""TerrainSpike tiling: quadtree cuts, the tile cache and its tracker counts, the budget refusal and warnings."""

import os
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest

import mervane

NO_TILING = "Tiling system not enabled. Call enable_tiling() first."
F = np.float32


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(64, 64)


def counters():
    m = mervane.global_memory_metrics()
    return m["buffer_count"], m["buffer_bytes"], m["host_visible_bytes"]


def reference_cut(min_x, min_y, max_lod, pos, far):
    """Depth-first selection written independently in float32."""
    out = []

    def visit(lod, x, y):
        s = F(1) / F(2.0**lod)
        tw, th = s * F(1000), s * F(1000)
        x0, y0 = F(x) * tw + F(min_x), F(y) * th + F(min_y)
        x1, y1 = x0 + tw, y0 + th
        cx, cy = (x0 + x1) * F(0.5), (y0 + y1) * F(0.5)
        diag = np.sqrt((x1 - x0) ** 2 + (y1 - y0) ** 2, dtype=F)
        dx, dz = F(pos[0]) - cx, F(pos[2]) - cy
        d = np.sqrt(dx * dx + dz * dz, dtype=F)
        if not (F(far) + F(0.5) * diag >= d):
            return
        with np.errstate(divide="ignore"):
            ratio = diag / d
        if ratio < F(0.1) or lod >= max_lod:
            out.append((lod, x, y))
            return
        for cx_, cy_ in [(2 * x, 2 * y), (2 * x + 1, 2 * y), (2 * x, 2 * y + 1), (2 * x + 1, 2 * y + 1)]:
            visit(lod + 1, cx_, cy_)

    visit(0, 0, 0)
    return out


CENTRE16 = [(2, x + 2 * bx, y + 2 * by) for by in range(2) for bx in range(2) for y in range(2) for x in range(2)]


@pytest.mark.parametrize(
    "pos, far, max_lod, expected",
    [
        ((500, 20, 500), 1000, 0, [(0, 0, 0)]),
        ((500, 20, 500), 1000, 1, [(1, 0, 0), (1, 1, 0), (1, 0, 1), (1, 1, 1)]),
        ((500, 20, 500), 1000, 2, CENTRE16),  # depth first, child order
        ((-5000, 0, 500), 5000, 4, [(2, 0, 0), (2, 0, 1), (2, 0, 2), (2, 0, 3)]),  # reach cuts the far columns
        ((1e6, 0, 0), 1000, 8, []),
        ((float("nan"), 0, 0), 1000, 4, []),
    ],
)
def test_hand_computed_cuts(spike, pos, far, max_lod, expected):
    spike.enable_tiling(0.0, 0.0, 10.0, 10.0, max_lod=max_lod)
    assert spike.get_visible_tiles(pos, (0, 0, 1), far=far) == expected


@pytest.mark.parametrize(
    "pos, bounds_min, far, max_lod, levels",
    [
        ((0, 10, 0), (0, 0), 3000, 3, {3}),
        ((0, 10, 0), (0, 0), 3000, 6, {4, 5, 6}),
        ((130, 5, 870), (-20, 40), 2500, 6, {4, 5, 6}),
        ((-300, 0, 1200), (0, 0), 4000, 6, {4, 5, 6}),
        ((500, 0, 500), (0, 0), 1000, 6, {5, 6}),
        ((760, 0, 240), (0, 0), 150, 6, {6}),
    ],
)
def test_cuts_match_an_independent_selection(spike, pos, bounds_min, far, max_lod, levels):
    """Mixed-level cuts, with no tile listed beside an ancestor and the camera's tile at max_lod."""
    spike.enable_tiling(bounds_min[0], bounds_min[1], 99.0, 99.0, 4, max_lod)
    got = spike.get_visible_tiles(pos, (1, 0, 0), far=far)
    assert got == reference_cut(bounds_min[0], bounds_min[1], max_lod, pos, far)
    assert {t[0] for t in got} == levels
    keys = set(got)
    for lod, x, y in got:
        for up in range(1, lod + 1):
            assert (lod - up, x >> up, y >> up) not in keys
    inside = [(pos[0] - bounds_min[0]) / 1000, (pos[2] - bounds_min[1]) / 1000]
    if all(0 < v < 1 for v in inside):
        n = 2**max_lod
        assert (max_lod, int(inside[0] * n), int(inside[1] * n)) in keys


def test_only_ground_position_and_far_matter(spike):
    spike.enable_tiling(0.0, 0.0, 1.0, 1.0, max_lod=5)
    base = spike.get_visible_tiles((300, 0, 200), (0, 0, 1))
    assert base == spike.stream_visible_tiles((300, 0, 200), (0, 0, 1))
    for kw in [dict(fov_deg=10.0, aspect=3.0, near=50.0), dict(fov_deg=None, aspect=None, near=None, far=None)]:
        assert spike.get_visible_tiles((300, 900, 200), (0, 0, 0), **kw) == base  # a zero direction is not read
    assert spike.get_visible_tiles((300, 0, 200), (0, 0, 1), far=10.0) != base


def test_max_lod_above_30_is_refused_and_changes_nothing(spike):
    spike.enable_tiling(0.0, 0.0, 1.0, 1.0, 8, 2)
    spike.load_tile(0, 0, 0)
    for method in (spike.enable_tiling, spike.set_height_tiled):
        with pytest.raises(RuntimeError, match=r"^max_lod must be at most 30, got 31$"):
            method(0.0, 0.0, 1.0, 1.0, 8, 31)
    assert spike.get_cache_stats() == {"capacity": 8, "current_size": 1, "memory_usage_bytes": 16384}
    assert len(spike.get_visible_tiles((500, 0, 500), (0, 0, 1))) == 16


def test_deepest_level_returns_promptly(spike):
    """max_lod 30: a far camera is refused at the root, a near one is bounded by the levels."""
    spike.set_height_tiled(0.0, 0.0, 1.0, 1.0, 4, 30)
    assert spike.get_visible_tiles((1e7, 0, 1e7), (0, 0, 1)) == []
    cut = spike.get_visible_tiles((123.4, 0, 567.8), (0, 0, 1), far=2000.0)
    assert max(t[0] for t in cut) == 30 and len(cut) < 200_000


def test_methods_refuse_without_tiling():
    fresh = mervane.TerrainSpike(64, 64)
    cam = ((0, 0, 0), (0, 0, 1))
    calls = [
        lambda: fresh.get_visible_tiles(*cam),
        lambda: fresh.stream_visible_tiles(*cam),
        lambda: fresh.load_tile(0, 0, 0),
        fresh.get_cache_stats,
        lambda: fresh.calculate_screen_space_error(0, 0, 0, (0, 1, 0), (0, 0, 1), (0, 1, 0)),
        lambda: fresh.select_lod_for_tile(0, 0, 0, (0, 1, 0), (0, 0, 1), (0, 1, 0)),
    ]
    for call in calls:
        with pytest.raises(RuntimeError, match=f"^{re.escape(NO_TILING)}$"):
            call()


@pytest.mark.parametrize(
    "call, name",
    [
        (lambda s: s.enable_tiling(0.0, 0.0, 1.0, "x"), "bounds_max_y"),
        (lambda s: s.enable_tiling(0.0, 0.0, 1.0, 1.0, "4"), "cache_capacity"),
        (lambda s: s.enable_tiling(0.0, 0.0, 1.0, 1.0, 4, 2.0), "max_lod"),
        (lambda s: s.get_visible_tiles([0, 0, 0], (0, 0, 1)), "camera_pos"),
        (lambda s: s.stream_visible_tiles((0, 0, 0), (0, 0, 1), far="x"), "far"),
        (lambda s: s.load_tile(0, None, 0), "x"),
    ],
)
def test_argument_conversion_names_the_parameter(spike, call, name):
    with pytest.raises(TypeError, match=f"'{name}'"):
        call(spike)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda s: s.enable_tiling(0.0, 0.0, 1.0, 1.0, -1), OverflowError),
        (lambda s: s.enable_tiling(0.0, 0.0, 1.0, 1.0, 4, 2**32), OverflowError),
        (lambda s: s.get_visible_tiles((0, 0, 0), (0, 1)), ValueError),
        (lambda s: s.load_tile(0, -1, 0), OverflowError),
    ],
)
def test_out_of_range_arguments_are_refused(spike, call, error):
    with pytest.raises(error):
        call(spike)


def test_cache_counts_and_tracker(spike):
    """Five tiles in four places, repeat loads, capacity 0 as 1, and a new state releasing everything."""
    base = counters()
    spike.enable_tiling(0.0, 0.0, 1.0, 1.0)
    assert spike.get_cache_stats() == {"capacity": 4, "current_size": 0, "memory_usage_bytes": 0}
    spike.load_tile(0, 0, 0)
    spike.load_tile(0, 0, 0)
    assert spike.get_cache_stats()["memory_usage_bytes"] == 16384
    assert counters() == (base[0] + 1, base[1] + 16384, base[2] + 16384)
    for x in range(1, 5):
        spike.load_tile(3, x, 2**32 - 1)  # indices past the level are accepted
    assert spike.get_cache_stats() == {"capacity": 4, "current_size": 4, "memory_usage_bytes": 65536}
    m = spike.get_memory_metrics()
    assert (m["buffer_count"], m["host_visible_bytes"]) == (base[0] + 4, base[2] + 65536)

    spike.set_height_tiled(0.0, 0.0, 1.0, 1.0, 0, None)
    assert counters() == base
    spike.load_tile(1, 0, 0)
    spike.load_tile(1, 1, 0)
    assert spike.get_cache_stats() == {"capacity": 0, "current_size": 1, "memory_usage_bytes": 16384}
    spike.enable_tiling(0.0, 0.0, 1.0, 1.0)
    assert counters() == base


def test_dropping_the_object_releases_its_tiles():
    base = counters()
    s = mervane.TerrainSpike(64, 64)
    s.enable_tiling(0.0, 0.0, 1.0, 1.0)
    s.stream_visible_tiles((500, 0, 500), (0, 0, 1))
    assert s.get_cache_stats()["current_size"] == 4
    del s
    assert counters() == base


FILL_TO_LIMIT = textwrap.dedent(
    """
    import mervane
    s = mervane.TerrainSpike(64, 64)
    s.enable_tiling(0.0, 0.0, 1.0, 1.0, 1 << 20, 1)
    m = mervane.global_memory_metrics()
    room = m["limit_bytes"] - m["host_visible_bytes"]
    assert room % 16384 == 0, room
    for k in range(room // 16384):
        s.load_tile(25, k, 7)
    stats, metrics = s.get_cache_stats(), mervane.global_memory_metrics()
    assert metrics["host_visible_bytes"] == metrics["limit_bytes"]
    try:
        s.load_tile(25, 0, 8)
    except RuntimeError as e:
        print(e)
    assert s.get_cache_stats() == stats and mervane.global_memory_metrics() == metrics
    s.load_tile(25, 0, 7)  # cached: nothing to reserve
    print(s.stream_visible_tiles((500.0, 0.0, 500.0), (0.0, 0.0, 1.0)))
    assert s.get_cache_stats() == stats and mervane.global_memory_metrics() == metrics
    """
)


def test_budget_refuses_past_the_limit_and_stream_warns(capfd):
    """Tiles fill the budget to exactly the limit; the next is refused and streaming warns per tile."""
    env = dict(os.environ)
    out = subprocess.run([sys.executable, "-c", FILL_TO_LIMIT], env=env, stdout=subprocess.PIPE, text=True,
                         timeout=300)
    err = capfd.readouterr().err
    assert out.returncode == 0, err
    budget = ("Memory budget exceeded: current 536870912 bytes + requested 16384 bytes would exceed limit of "
              "536870912 bytes")
    lines = out.stdout.splitlines()
    assert lines == ["Failed to load tile: " + budget, "[(1, 0, 0), (1, 1, 0), (1, 0, 1), (1, 1, 1)]"]
    warnings = [f"Warning: Failed to load tile (1, {x}, {y}): RuntimeError: Failed to load tile: {budget}"
                for y in range(2) for x in range(2)]
    assert [line for line in err.splitlines() if line.startswith("Warning")] == warnings
