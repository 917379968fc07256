"""TerrainSpike streaming refusals: missing prerequisites in their order, policies, mosaic sizes and levels."""

import pytest

import mervane

NO_TILING = "Tiling system not enabled. Call enable_tiling() first."
CAM = ((0.0, 10.0, 0.0), (0.0, 0.0, 1.0))


@pytest.fixture(scope="module")
def spike():
    return mervane.TerrainSpike(8, 8, 2)


def raises(text, call, *args, **kw):
    with pytest.raises(RuntimeError) as e:
        call(*args, **kw)
    assert str(e.value) == text


def test_prerequisites_are_reported_in_order(spike):
    """Each call names the first missing prerequisite; a later step supplies it and reveals the next."""
    raises(NO_TILING, spike.enable_async_loader, coalesce_policy="bogus")
    raises(NO_TILING, spike.enable_async_overlay_loader)
    raises(NO_TILING, spike.stream_tiles_to_height_mosaic_at_lod, *CAM, 0)
    raises(NO_TILING, spike.stream_tiles_to_overlay_mosaic_at_lod, *CAM, 0)
    raises("Height mosaic not enabled. Call enable_height_mosaic() first.", spike.enable_page_table)
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0)
    raises("Height mosaic not enabled. Call enable_height_mosaic() first.",
           spike.stream_tiles_to_height_mosaic_at_lod, *CAM, 0)
    raises("Overlay mosaic not enabled. Call enable_overlay_mosaic() first.",
           spike.stream_tiles_to_overlay_mosaic_at_lod, *CAM, 0)
    spike.enable_overlay_mosaic(16, 2, 2)
    raises("Async overlay loader not enabled. Call enable_async_overlay_loader() first.",
           spike.stream_tiles_to_overlay_mosaic_at_lod, *CAM, 0)
    # Without a height loader tiles are synthetic, 64 x 64 samples.
    spike.enable_height_mosaic(32, 2, 2)
    raises("height_data length mismatch: got 4096, expected 1024", spike.stream_tiles_to_height_mosaic_at_lod,
           *CAM, 0)


@pytest.mark.parametrize("policy", ["Fine", "coarse ", "", "COARSE"])
def test_unknown_policies_are_refused_and_keep_the_loader(spike, policy):
    """Policies are exact texts; a refusal leaves the previous loader in place."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0)
    spike.enable_async_loader(max_in_flight=7)
    raises(f"Invalid coalesce_policy '{policy}'. Expected 'coarse' or 'fine'", spike.enable_async_loader,
           coalesce_policy=policy)
    raises(f"Invalid coalesce_policy '{policy}'. Expected 'coarse' or 'fine'", spike.enable_async_overlay_loader,
           coalesce_policy=policy)
    assert spike.debug_async_loader_stats() == (0, 7, 4)


@pytest.mark.parametrize("method", ["enable_height_mosaic", "enable_overlay_mosaic"])
@pytest.mark.parametrize("size", [(0, 1, 1), (64, 0, 2), (64, 2, 0), (64, 33, 1), (1024, 1, 3), (4096, 1, 1)])
def test_mosaic_sizes_are_checked_before_anything_changes(spike, method, size):
    """Zero sides and mosaics above 2048 texels are refused with the sizes in the message."""
    p, x, y = size
    raises(f"tile_px, tiles_x and tiles_y must be at least 1 and tile_px x tiles at most 2048, got {p}, {x}x{y}",
           getattr(spike, method), p, x, y)


def test_levels_above_30_are_refused(spike):
    """A streaming lod of 31 or more cannot name a tile; the call refuses it."""
    spike.enable_tiling(0.0, 0.0, 1000.0, 1000.0)
    spike.enable_height_mosaic(64, 1, 1)
    raises("lod must be at most 30, got 31", spike.stream_tiles_to_height_mosaic_at_lod, *CAM, 31)
    spike.enable_async_overlay_loader()
    raises("lod must be at most 30, got 4294967295", spike.stream_tiles_to_overlay_mosaic_at_lod, *CAM,
           4294967295)
    assert spike.stream_tiles_to_height_mosaic_at_lod((-1e6, 0.0, -1e6), (0.0, 0.0, 1.0), 30) == []
