"""Clipmap ring meshes: counts, geometry, morph data, reprs, the reduction function and size refusals."""

import subprocess
import sys
import textwrap

import numpy as np
import pytest

import mervane
from mervane import ClipmapConfig, ClipmapMesh, calculate_triangle_reduction_py, clipmap_generate_py


def test_config_defaults_repr_and_read_only_fields():
    c = ClipmapConfig()
    assert (c.ring_count, c.ring_resolution, c.center_resolution) == (4, 64, 64)
    assert (c.skirt_depth, c.morph_range) == (10.0, pytest.approx(0.3))
    assert repr(c) == "ClipmapConfig(ring_count=4, ring_resolution=64, skirt_depth=10.0, morph_range=0.30)"
    assert ClipmapConfig.__doc__ == "Python-exposed clipmap configuration."
    assert ClipmapConfig.__text_signature__ == (
        "(ring_count=4, ring_resolution=64, center_resolution=None, skirt_depth=10.0, morph_range=0.3)")
    assert ClipmapConfig(ring_resolution=16).center_resolution == 16
    with pytest.raises(AttributeError):
        c.ring_count = 3


@pytest.mark.parametrize("given, stored", [(1.5, 1.0), (-0.2, 0.0), (0.25, 0.25)])
def test_morph_range_is_clamped(given, stored):
    assert ClipmapConfig(morph_range=given).morph_range == stored
    assert ClipmapConfig(morph_range=float("nan")).morph_range == 0.0


@pytest.mark.parametrize(
    "kw, vertices, indices, triangles, full, reduction",
    [
        ({}, 6305, 30720, 10240, 131072, 92.1875),
        (dict(ring_count=0, ring_resolution=8), 81, 384, 128, 2048, 93.75),
        (dict(ring_count=1, ring_resolution=2, center_resolution=1), 28, 54, 18, 32, 43.75),
        (dict(ring_count=2, ring_resolution=0, center_resolution=3), 32, 54, 18, 288, 93.75),  # rings without cells
    ],
)
def test_counts(kw, vertices, indices, triangles, full, reduction):
    m = clipmap_generate_py(ClipmapConfig(**kw), (3.0, -2.0), 500.0)
    assert (m.vertex_count, m.index_count, m.triangle_count) == (vertices, indices, triangles)
    assert m.rings_count == kw.get("ring_count", 4)
    assert m.triangle_reduction_percent == pytest.approx(reduction)
    assert len(m.positions()) == vertices and m.indices().shape == (indices,)
    assert m.indices().max() < vertices


def test_default_mesh_repr_arrays_and_geometry():
    m = clipmap_generate_py(ClipmapConfig(), (0.0, 0.0), 1000.0)
    assert repr(m) == "ClipmapMesh(vertices=6305, triangles=10240, reduction=92.2%)"
    assert ClipmapMesh.__doc__ == "Python-exposed clipmap mesh result."
    pos, uv, morph, idx = m.positions(), m.uvs(), m.morph_data(), m.indices()
    assert [a.dtype for a in (pos, uv, morph, idx)] == [np.float32] * 3 + [np.uint32]
    assert pos.shape == uv.shape == morph.shape == (6305, 2)
    centre = slice(0, 65 * 65)
    assert np.abs(pos[centre]).max() == 62.5 and not morph[centre].any()
    start = 65 * 65
    for ring, half in enumerate([187.5, 437.5, 937.5, 1937.5]):
        ring_pos = pos[start:start + 8 * 65]
        assert np.abs(ring_pos).max() == half and (morph[start:start + 8 * 65, 1] == ring).all()
        start += 8 * 65
    np.testing.assert_allclose(uv, np.clip((500 + pos) / 1000, 0, 1), atol=1e-6)
    assert uv.min() == 0.0 and uv.max() == 1.0
    pos[:] = 0  # copies
    assert np.abs(m.positions()).max() == 1937.5
    with pytest.raises(TypeError, match="No constructor defined"):
        ClipmapMesh()


def test_ring_strips_and_morph_weights():
    """One ring, n = 2, c = 1, centre (10, 20), extent 80, morph range 0.5."""
    m = clipmap_generate_py(ClipmapConfig(1, 2, 1, 0.0, 0.5), (10.0, 20.0), 80.0)
    cell = 80 / 8
    h0, q = cell * 0.5, 2 * cell + cell * 0.5  # 5, 25
    pos, morph = m.positions(), m.morph_data()
    np.testing.assert_array_equal(pos[:4], [[5, 15], [15, 15], [5, 25], [15, 25]])
    strips = pos[4:].reshape(4, 2, 3, 2)
    xs = [10 - q, 10, 10 + q]
    np.testing.assert_array_equal(strips[0, :, :, 0], [xs, xs])  # top: x across, rows at cy + inner and cy + Q
    np.testing.assert_array_equal(strips[0, :, 0, 1], [20 + h0, 20 + q])
    np.testing.assert_array_equal(strips[1, :, 0, 1], [20 - q, 20 - h0])
    ys = [20 - h0, 20, 20 + h0]
    np.testing.assert_array_equal(strips[2, :, :, 1], [ys, ys])  # left: columns at cx - Q, cx - inner
    np.testing.assert_array_equal(strips[2, :, 0, 0], [10 - q, 10 - h0])
    np.testing.assert_array_equal(strips[3, :, 0, 0], [10 + h0, 10 + q])
    w = morph[4:, 0].reshape(4, 2, 3)
    np.testing.assert_array_equal(w[:, :, 0], [[0, 1], [1, 0], [1, 0], [0, 1]])
    np.testing.assert_array_equal(m.indices()[:6], [0, 1, 2, 1, 3, 2])
    np.testing.assert_array_equal(m.indices()[6:12], [4, 7, 5, 5, 7, 8])


def test_skirt_depth_only_changes_the_repr():
    a = clipmap_generate_py(ClipmapConfig(2, 8, skirt_depth=1.0), (0.0, 0.0), 100.0)
    b = clipmap_generate_py(ClipmapConfig(2, 8, skirt_depth=99.0), (0.0, 0.0), 100.0)
    for f in ("positions", "uvs", "morph_data", "indices"):
        np.testing.assert_array_equal(getattr(a, f)(), getattr(b, f)())
    assert "skirt_depth=99.0" in repr(ClipmapConfig(skirt_depth=99.0))


@pytest.mark.parametrize("full, clip, expected", [(0, 5, 0.0), (100, 150, 0.0), (100, 25, 75.0), (131072, 10240, 92.1875)])
def test_calculate_triangle_reduction_py(full, clip, expected):
    got = calculate_triangle_reduction_py(full, clip)
    assert type(got) is float and got == expected


@pytest.mark.parametrize(
    "kw, message",
    [
        (dict(ring_count=0, center_resolution=2**16 + 5), "clipmap too large: 4295753764 vertices"),
        (dict(ring_count=2**32 - 1, ring_resolution=0, center_resolution=1), "clipmap too large: 34359738364 vertices"),
        (dict(ring_count=2**32 - 1, ring_resolution=2**32 - 1), "clipmap too large: 166020696629026226176 vertices"),
        (dict(ring_count=201326592, ring_resolution=1, center_resolution=1), "clipmap too large: 4831838214 indices"),
    ],
)
def test_sizes_past_32_bit_indices_are_refused(kw, message):
    with pytest.raises(RuntimeError, match=f"^{message}$"):
        clipmap_generate_py(ClipmapConfig(**kw), (0.0, 0.0), 1.0)


@pytest.mark.no_sanitizer
def test_failed_reservation_is_an_error_not_an_abort():
    """Under a 4 GiB address-space limit, 400 million vertices cannot be reserved."""
    code = textwrap.dedent(
        """
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        import mervane
        try:
            mervane.clipmap_generate_py(mervane.ClipmapConfig(0, 64, 20000), (0.0, 0.0), 1.0)
        except RuntimeError as e:
            print(e)
        """
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout.strip() == "clipmap too large: 400040001 vertices"


@pytest.mark.parametrize(
    "call, error, name",
    [
        (lambda: clipmap_generate_py("config", (0.0, 0.0), 1.0), TypeError, "config"),
        (lambda: clipmap_generate_py(ClipmapConfig(), [0.0, 0.0], 1.0), TypeError, "center"),
        (lambda: clipmap_generate_py(ClipmapConfig(), (0.0, 0.0, 0.0), 1.0), ValueError, "length 2"),
        (lambda: clipmap_generate_py(ClipmapConfig(), (0.0, 0.0), "e"), TypeError, "terrain_extent"),
        (lambda: ClipmapConfig(ring_count=-1), OverflowError, None),
        (lambda: calculate_triangle_reduction_py(2**32, 0), OverflowError, None),
    ],
)
def test_argument_errors_name_the_parameter(call, error, name):
    with pytest.raises(error, match=name):
        call()


def test_degenerate_sizes_do_not_fail():
    """c = 0 or extent 0 give non-finite positions; n = 0 gives rings of 8 vertices without triangles."""
    m = clipmap_generate_py(ClipmapConfig(1, 4, 0), (0.0, 0.0), 100.0)
    assert m.vertex_count == 1 + 8 * 5 and not np.isfinite(m.positions()).all()
    assert m.triangle_reduction_percent == 0.0
    z = clipmap_generate_py(ClipmapConfig(1, 4, 2), (0.0, 0.0), 0.0)
    assert np.isnan(z.uvs()).any()
