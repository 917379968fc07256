"""TerrainSpike tile streaming: loaders on worker threads, height and overlay mosaics, the page table."""

import math
import subprocess
import sys
import textwrap
import time

import numpy as np
import pytest
from PIL import Image

import mervane

CAMERA = ((500.0, 100.0, 500.0), (0.0, -1.0, 0.0))


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(64, 64, 16)


def stream_until(step, done, limit=400):
    """Calls step() until done() holds, polling a loader that works in the background."""
    for _ in range(limit):
        step()
        if done():
            return True
        time.sleep(0.005)
    return False


def write_tiles(folder, lod, ext, value):
    n = 2**lod
    for x in range(n):
        for y in range(n):
            grey = np.full((32, 32), value + 10 * x + y, np.uint8)
            Image.fromarray(grey).convert("RGB" if ext == "jpg" else "L").save(folder / f"{lod}_{x}_{y}.{ext}")
    return str(folder / ("{lod}_{x}_{y}." + ext))


def test_loader_stats_defaults_and_counters_restart():
    """Stats report (in flight, max_in_flight, pool_size), zeros raised to 1; a new loader restarts its counters."""
    s = mervane.TerrainSpike(8, 8, 2)
    assert s.debug_async_loader_stats() == (0, 0, 0)
    assert s.debug_async_overlay_loader_counters() == (0,) * 6
    s.enable_tiling(0.0, 0.0, 1000.0, 1000.0)
    s.enable_async_loader()
    assert s.debug_async_loader_stats() == (0, 32, 4)
    assert s.debug_async_loader_counters() == (0,) * 6
    s.enable_async_loader(0, 0, 0, None, None, None, None)
    assert s.debug_async_loader_stats() == (0, 1, 1)
    s.enable_async_overlay_loader(max_in_flight=5, pool_size=2, coalesce_policy="fine")
    assert s.debug_async_overlay_loader_stats() == (0, 5, 2)
    assert s.debug_async_loader_stats() == (0, 1, 1)


def test_synthetic_streaming_sorts_by_distance_and_changes_the_frame(spike, tmp_path):
    """Without a loader every selected tile is generated; the list is nearest first and the frame shows the tiles."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=64, max_lod=4)
    spike.enable_height_mosaic(64, 4, 4, filter_linear=False)
    spike.render_png(str(tmp_path / "before.png"))
    cam = (130.0, 50.0, 40.0)
    tiles = spike.stream_tiles_to_height_mosaic_at_lod(cam, (0.0, 0.0, 1.0), 2, far=300.0, max_uploads=4)
    centre = lambda t: (250.0 * (t[1] + 0.5), 250.0 * (t[2] + 0.5))
    dist = [math.hypot(cam[0] - centre(t)[0], cam[2] - centre(t)[1]) for t in tiles]
    assert tiles and dist == sorted(dist) and all(t[0] == 2 for t in tiles)
    assert spike.get_cache_stats()["current_size"] == len(tiles)
    spike.render_png(str(tmp_path / "after.png"))
    before = np.asarray(Image.open(tmp_path / "before.png"))
    after = np.asarray(Image.open(tmp_path / "after.png"))
    assert np.abs(before.astype(int) - after.astype(int)).max() > 8


def test_uploads_per_call_are_bounded(spike):
    """A call drains and uploads at most max_uploads finished tiles; 0 drains nothing but still requests."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=64, max_lod=4)
    spike.enable_height_mosaic(64, 4, 4, filter_linear=True)
    spike.enable_async_loader(max_in_flight=64, pool_size=2)
    far = dict(far=2000.0)
    tiles = spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 2, max_uploads=0, **far)
    assert len(tiles) == 16
    assert spike.debug_async_loader_counters()[1] == 16
    time.sleep(0.2)
    spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 2, max_uploads=0, **far)
    assert spike.debug_async_loader_counters()[5] == 0
    delivered = []
    for _ in range(400):
        spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 2, max_uploads=3, **far)
        delivered.append(spike.debug_async_loader_counters()[5])
        if delivered[-1] == 16:
            break
        time.sleep(0.005)
    assert delivered[-1] == 16
    steps = np.diff([0] + delivered)
    assert steps.max() <= 3
    assert spike.debug_async_loader_stats()[0] == 0


@pytest.mark.parametrize("ext", ["png", "jpg"])
@pytest.mark.parametrize("policy", ["coarse", "fine"])
def test_template_loader_fills_the_cache_from_files(spike, tmp_path, ext, policy):
    """Pillow-written tiles arrive through the worker threads; the counters converge, fine counts cancellations."""
    template = write_tiles(tmp_path, 1, ext, 40)
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=16, max_lod=4)
    spike.enable_height_mosaic(64, 2, 2)
    spike.enable_page_table()
    spike.enable_async_loader(64, 8, 4, template, 2.0, -1.0, policy)
    step = lambda: spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 1, far=2000.0)
    assert stream_until(step, lambda: spike.debug_async_loader_counters()[5] == 4)
    requests, enqueued, coalesced, cancellations, dropped, delivered = spike.debug_async_loader_counters()
    assert (enqueued, delivered, dropped, coalesced) == (4, 4, 0, 0)
    assert requests >= 4
    assert cancellations == (4 if policy == "fine" else 0)
    assert spike.get_cache_stats()["current_size"] == 4
    assert spike.debug_async_loader_stats()[0] == 0


def test_missing_tiles_are_retried_and_never_cached(spike, tmp_path):
    """A tile file that cannot be read is not terrain: it is never cached nor delivered, and is asked for again."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=16, max_lod=4)
    spike.enable_height_mosaic(64, 2, 2)
    spike.enable_async_loader(64, 8, 2, str(tmp_path / "none_{lod}_{x}_{y}.png"))
    step = lambda: spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 1, far=2000.0)
    assert stream_until(step, lambda: spike.debug_async_loader_counters()[1] >= 12)
    assert spike.debug_async_loader_counters()[5] == 0
    assert spike.get_cache_stats()["current_size"] == 0


def test_a_tile_too_large_to_allocate_is_a_failed_load(spike):
    """A tile resolution no worker can allocate fails the load instead of ending the process."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=16, max_lod=4)
    spike.enable_height_mosaic(64, 2, 2)
    spike.enable_async_loader(2**32 - 1, 4, 1)
    step = lambda: spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 0, far=2000.0)
    assert stream_until(step, lambda: spike.debug_async_loader_counters()[1] >= 2)
    assert spike.debug_async_loader_counters()[5] == 0
    assert spike.get_cache_stats()["current_size"] == 0


def test_tiles_that_leave_the_view_are_cancelled(spike, tmp_path):
    """Tiles still in flight when they leave the view move to the cancelled set; their results are dropped."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=64, max_lod=4)
    spike.enable_height_mosaic(64, 4, 4)
    spike.enable_async_loader(64, 64, 1)
    assert len(spike.stream_tiles_to_height_mosaic_at_lod(*CAMERA, 3, max_uploads=0, far=2000.0)) == 64
    assert spike.stream_tiles_to_height_mosaic_at_lod((1e6, 0.0, 1e6), (0.0, 0.0, 1.0), 3, max_uploads=0) == []
    enqueued, cancellations = spike.debug_async_loader_counters()[1:4:2]
    assert cancellations == enqueued == 64 and spike.debug_async_loader_stats()[0] == 0
    spike.stream_tiles_to_height_mosaic_at_lod((1e6, 0.0, 1e6), (0.0, 0.0, 1.0), 3, max_uploads=64)
    time.sleep(0.2)
    spike.stream_tiles_to_height_mosaic_at_lod((1e6, 0.0, 1e6), (0.0, 0.0, 1.0), 3, max_uploads=64)
    assert spike.debug_async_loader_counters()[5] == 0


def test_overlay_streaming_draws_the_overlay(spike, tmp_path):
    """Overlay tiles from the synthetic loader land in the overlay mosaic and the compositor drapes them
    over the terrain: the sky around it keeps the clear colour."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=16, max_lod=4)
    spike.enable_height_mosaic(64, 2, 2)
    spike.render_png(str(tmp_path / "plain.png"))
    spike.enable_overlay_mosaic(64, 2, 2, srgb=False)
    spike.enable_async_overlay_loader(64, 8, 2)
    step = lambda: spike.stream_tiles_to_overlay_mosaic_at_lod(*CAMERA, 1, far=2000.0)
    assert stream_until(step, lambda: spike.debug_async_overlay_loader_counters()[5] == 4)
    counters = spike.debug_async_overlay_loader_counters()
    assert counters[1] == 4 and counters[3] == 0
    spike.render_png(str(tmp_path / "overlay.png"))
    plain = np.asarray(Image.open(tmp_path / "plain.png")).astype(int)
    overlay = np.asarray(Image.open(tmp_path / "overlay.png")).astype(int)
    sky = (plain == plain[0, 0]).all(axis=-1)
    assert 0.05 < sky.mean() < 0.95
    assert (overlay[sky] == plain[sky]).all()
    assert np.abs(plain - overlay)[~sky].max() > 16


def test_freeing_the_object_with_tiles_in_flight_exits_cleanly(tmp_path):
    """Dropping a TerrainSpike whose loaders are busy returns at once and the interpreter exits normally."""
    template = write_tiles(tmp_path, 2, "png", 0)
    code = textwrap.dedent(f"""
        import mervane
        s = mervane.TerrainSpike(8, 8, 2)
        s.enable_tiling(0.0, 0.0, 1000.0, 1000.0)
        s.enable_height_mosaic(64, 4, 4)
        s.enable_async_loader(64, 64, 4, {template!r})
        s.enable_overlay_mosaic(64, 4, 4)
        s.enable_async_overlay_loader(64, 64, 4)
        s.stream_tiles_to_height_mosaic_at_lod((500.0, 1.0, 500.0), (0.0, 0.0, 1.0), 2, max_uploads=0, far=2000.0)
        s.stream_tiles_to_overlay_mosaic_at_lod((500.0, 1.0, 500.0), (0.0, 0.0, 1.0), 2, max_uploads=0, far=2000.0)
        s.enable_async_loader(64, 64, 4, {template!r})
        del s
        print("done")
    """)
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "done"


@pytest.mark.parametrize("first, then", [(True, False), (False, True)])
def test_switching_height_filtering_keeps_the_overlay(tmp_path, first, then):
    """A height mosaic of the other filtering after the overlay mosaic still renders, with the overlay on."""
    s = mervane.TerrainSpike(32, 32, 4)
    s.enable_tiling(0.0, 0.0, 1000.0, 1000.0, cache_capacity=16, max_lod=4)
    s.enable_height_mosaic(16, 2, 2, filter_linear=first)
    s.enable_overlay_mosaic(16, 2, 2, srgb=False)
    s.enable_async_overlay_loader(16, 8, 2)
    step = lambda: s.stream_tiles_to_overlay_mosaic_at_lod(*CAMERA, 1, far=2000.0)
    assert stream_until(step, lambda: s.debug_async_overlay_loader_counters()[5] == 4)
    s.render_png(str(tmp_path / "before.png"))
    s.enable_height_mosaic(16, 2, 2, filter_linear=then)
    s.render_png(str(tmp_path / "after.png"))
    before = np.asarray(Image.open(tmp_path / "before.png")).astype(int)
    after = np.asarray(Image.open(tmp_path / "after.png")).astype(int)
    assert np.abs(before - after).max() <= 2
    s.enable_overlay_mosaic(16, 2, 2)
    s.render_png(str(tmp_path / "again.png"))
