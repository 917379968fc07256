"""The two raster terrain shaders driven through the `wgpu` package, with bind
group layouts written from the pipeline's tables, against a NumPy reference of
the fragment steps."""

import os
import struct

import numpy as np
import pytest
from wgsl_source import assembled_wgsl

wgpu = pytest.importorskip("wgpu")

SHADERS = os.path.join(os.path.dirname(__file__), "..", "..", "src", "shaders", "terrain")
SIZE = 64
EYE = 2.0
VF = wgpu.ShaderStage.VERTEX | wgpu.ShaderStage.FRAGMENT
F = wgpu.ShaderStage.FRAGMENT


def _uniform(binding, vis):
    return {"binding": binding, "visibility": vis, "buffer": {"type": wgpu.BufferBindingType.uniform}}


def _block(binding, vis):
    return {"binding": binding, "visibility": vis, "buffer": {"type": wgpu.BufferBindingType.read_only_storage}}


def _texture(binding, vis, sample_type=wgpu.TextureSampleType.float):
    return {"binding": binding, "visibility": vis, "texture": {"sample_type": sample_type, "view_dimension": "2d"}}


def _sampler(binding, vis, kind=wgpu.SamplerBindingType.filtering):
    return {"binding": binding, "visibility": vis, "sampler": {"type": kind}}


# Groups 0 to 5: globals and the height range, height (non-filterable here),
# lookup table, tile, cloud shadows, reflection.
LAYOUTS = [
    [_block(0, VF), _block(1, F)],
    [
        _texture(0, VF, wgpu.TextureSampleType.unfilterable_float),
        _sampler(1, VF, wgpu.SamplerBindingType.non_filtering),
    ],
    [_texture(0, F), _sampler(1, F)],
    [
        _uniform(0, VF),
        {"binding": 1, "visibility": VF, "buffer": {"type": wgpu.BufferBindingType.read_only_storage}},
        _uniform(2, VF),
        _uniform(3, VF),
    ],
    [_texture(0, F), _sampler(1, F)],
    [_block(0, VF), _texture(1, F), _sampler(2, F), _texture(3, F, wgpu.TextureSampleType.depth)],
]


@pytest.fixture(scope="module")
def device():
    adapter = wgpu.gpu.request_adapter_sync(power_preference="low-power")
    if adapter is None:
        pytest.skip("no GPU adapter")
    return adapter.request_device_sync()


def analytic(a, b):
    return np.sin(1.3 * a) * 0.25 + np.cos(1.1 * b) * 0.25


def palette_texels():
    i = np.arange(256, dtype=np.float64)
    rows = [np.stack([i, 255 - i, np.full(256, 40.0), np.full(256, 255.0)], -1)]
    rows.append(rows[0].copy())
    rows[1][:, 2] = 200.0
    return np.stack(rows).astype(np.uint8)  # (2, 256, 4)


def palette_at(t, row):
    x = t * 256.0 - 0.5
    i0 = np.clip(np.floor(x), 0, 255).astype(int)
    i1 = np.clip(np.floor(x) + 1, 0, 255).astype(int)
    f = np.clip(x - np.floor(x), 0, 1)[..., None]
    texels = palette_texels()[row, :, :3].astype(np.float64) / 255.0
    return (1 - f) * texels[i0] + f * texels[i1]


def display(c):
    return 255.0 * (c / (1 + c)) ** (1 / 2.2)


def globals_bytes(sun, exposure, palette_row=0, tail=(1, 1, 0, 0)):
    view = [1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, -EYE, 1]
    n, f = 0.1, 10.0
    proj = [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1 / (f - n), 0, 0, 0, -n / (f - n), 1]
    return struct.pack("<44f", *view, *proj, *sun, exposure, 1, 1, 1, palette_row, *tail)


def grid(cells):
    u = np.linspace(0, 1, cells + 1, dtype=np.float32)
    uu, vv = np.meshgrid(u, u)
    verts = np.stack([uu * 2 - 1, vv * 2 - 1, uu, vv], -1).reshape(-1, 4)
    idx = []
    for j in range(cells):
        for i in range(cells):
            a = j * (cells + 1) + i
            b, c = a + 1, a + cells + 1
            idx += [a, c, b, b, c, c + 1]
    return verts.astype(np.float32), np.array(idx, dtype=np.uint32)


def texture(device, data, fmt, w, h, texel_bytes):
    tex = device.create_texture(
        size=(w, h, 1), format=fmt, usage=wgpu.TextureUsage.TEXTURE_BINDING | wgpu.TextureUsage.COPY_DST
    )
    device.queue.write_texture(
        {"texture": tex, "mip_level": 0, "origin": (0, 0, 0)},
        data,
        {"offset": 0, "bytes_per_row": w * texel_bytes, "rows_per_image": h},
        (w, h, 1),
    )
    return tex


def draw(device, variant, heights, globals_data, cells=32):
    """Renders the grid; returns (rgba8 image, rgba float normal-depth image)."""
    module = device.create_shader_module(code=assembled_wgsl(os.path.join(SHADERS, f"raster.{variant}.wgsl")))
    groups = 6 if variant == "full" else 4
    layouts = [device.create_bind_group_layout(entries=e) for e in LAYOUTS[:groups]]
    pipeline = device.create_render_pipeline(
        layout=device.create_pipeline_layout(bind_group_layouts=layouts),
        vertex={
            "module": module,
            "entry_point": "vs_main",
            "buffers": [
                {
                    "array_stride": 16,
                    "step_mode": "vertex",
                    "attributes": [
                        {"format": "float32x2", "offset": 0, "shader_location": 0},
                        {"format": "float32x2", "offset": 8, "shader_location": 1},
                    ],
                }
            ],
        },
        primitive={"topology": "triangle-list", "front_face": "ccw", "cull_mode": "back"},
        depth_stencil=None,
        multisample={"count": 1},
        fragment={
            "module": module,
            "entry_point": "fs_main",
            "targets": [{"format": "rgba8unorm"}, {"format": "rgba16float"}],
        },
    )
    h, w = heights.shape
    height = texture(device, heights.astype(np.float32).tobytes(), "r32float", w, h, 4)
    lut = texture(device, palette_texels().tobytes(), "rgba8unorm", 256, 2, 4)
    white = texture(device, bytes([255] * 4), "rgba8unorm", 1, 1, 4)
    depth = device.create_texture(size=(1, 1, 1), format="depth32float", usage=wgpu.TextureUsage.TEXTURE_BINDING)
    nearest = device.create_sampler()
    linear = device.create_sampler(mag_filter="linear", min_filter="linear")

    def ubo(data):
        return device.create_buffer_with_data(data=data, usage=wgpu.BufferUsage.UNIFORM | wgpu.BufferUsage.STORAGE)

    pages = device.create_buffer_with_data(data=bytes(32), usage=wgpu.BufferUsage.STORAGE)
    resources = [
        [ubo(globals_data), ubo(struct.pack("<4f", -1, 2, 0, 0))],  # heights -1 .. 1: t = 0.5 + h / 2
        [height.create_view(), nearest],
        [lut.create_view(), linear],
        [ubo(struct.pack("<4f", 1, 1, 0, 0)), pages, ubo(struct.pack("<4I", 0, 0, 0, 0)),
         ubo(struct.pack("<2f2I", 1, 1, 1, 1))],
        [white.create_view(), linear],
        [ubo(bytes(320)), white.create_view(), linear, depth.create_view()],
    ]
    bind_groups = []
    for layout, res in zip(layouts, resources):
        entries = []
        for i, r in enumerate(res):
            entries.append({"binding": i, "resource": {"buffer": r} if isinstance(r, wgpu.GPUBuffer) else r})
        bind_groups.append(device.create_bind_group(layout=layout, entries=entries))

    verts, idx = grid(cells)
    vb = device.create_buffer_with_data(data=verts.tobytes(), usage=wgpu.BufferUsage.VERTEX)
    ib = device.create_buffer_with_data(data=idx.tobytes(), usage=wgpu.BufferUsage.INDEX)
    usage = wgpu.TextureUsage.RENDER_ATTACHMENT | wgpu.TextureUsage.COPY_SRC
    color = device.create_texture(size=(SIZE, SIZE, 1), format="rgba8unorm", usage=usage)
    nd = device.create_texture(size=(SIZE, SIZE, 1), format="rgba16float", usage=usage)
    encoder = device.create_command_encoder()
    rp = encoder.begin_render_pass(
        color_attachments=[
            {"view": t.create_view(), "load_op": "clear", "store_op": "store", "clear_value": (0, 0, 0, 0)}
            for t in (color, nd)
        ]
    )
    rp.set_pipeline(pipeline)
    for i, g in enumerate(bind_groups):
        rp.set_bind_group(i, g)
    rp.set_vertex_buffer(0, vb)
    rp.set_index_buffer(ib, "uint32")
    rp.draw_indexed(len(idx))
    rp.end()
    device.queue.submit([encoder.finish()])

    def read(tex, texel_bytes, dtype):
        data = device.queue.read_texture(
            {"texture": tex, "mip_level": 0, "origin": (0, 0, 0)},
            {"offset": 0, "bytes_per_row": SIZE * texel_bytes, "rows_per_image": SIZE},
            (SIZE, SIZE, 1),
        )
        return np.frombuffer(data, dtype=dtype).reshape(SIZE, SIZE, 4)

    return read(color, 4, np.uint8).astype(np.float64), read(nd, 8, np.float16).astype(np.float64)


def pixel_plane():
    c = (np.arange(SIZE) + 0.5) / (SIZE / 2) - 1
    return np.meshgrid(c, c)  # x along columns, z down the rows


@pytest.mark.parametrize("exposure", [0.0, 0.4, 1.0, 3.0])
@pytest.mark.parametrize("height", [0.0, 0.3])
def test_full_flat_map_lit_from_above(device, exposure, height):
    """A flat map with the sun at (0, 1, 0) and a white cloud texture shows
    palette x mix(0.15, 1, clamp(exposure, 0, 1)), tone-mapped, at depth eye - h."""
    color, nd = draw(device, "full", np.full((4, 4), height), globals_bytes((0, 1, 0), exposure), cells=4)
    expected = display(palette_at(np.array(0.5 + height / 2), 0) * (0.15 + 0.85 * min(max(exposure, 0), 1)))
    np.testing.assert_allclose(color[..., :3], np.broadcast_to(expected, (SIZE, SIZE, 3)), atol=2.0)
    assert (color[..., 3] == 255).all()
    np.testing.assert_allclose(nd[..., 3], EYE - height, atol=4e-3)
    np.testing.assert_allclose(nd[..., :3], np.broadcast_to([0.5, 1.0, 0.5], (SIZE, SIZE, 3)), atol=2e-3)


@pytest.mark.parametrize("variant", ["full", "minimal"])
def test_relief_and_lighting(device, variant):
    """Full: a 1x1 map gets the analytic relief and its normal; minimal: the
    relief is added to any map and lit with 0.5 + 0.5 N.L of the map's own normal."""
    base = 0.1
    heights = np.full((1, 1) if variant == "full" else (4, 4), base)
    sun = np.array([0.3, 1.0, 0.2])
    color, nd = draw(device, variant, heights, globals_bytes(tuple(sun), 1.0))
    x, z = pixel_plane()
    h = base + analytic(x, z)
    if variant == "full":
        nx = -(analytic(x + 1, z) - analytic(x - 1, z)) / 2
        nz = -(analytic(x, z + 1) - analytic(x, z - 1)) / 2
    else:
        nx = nz = np.zeros_like(x)
    n = np.stack([nx, np.ones_like(x), nz], -1)
    n /= np.linalg.norm(n, axis=-1, keepdims=True)
    ndotl = n @ (sun / np.linalg.norm(sun))
    light = 0.15 + 0.85 * np.clip(ndotl, 0, 1) if variant == "full" else 0.5 + 0.5 * np.maximum(ndotl, 0)
    expected = display(palette_at(np.clip(0.5 + h / 2, 0, 1), 0) * light[..., None])
    np.testing.assert_allclose(color[..., :3], expected, atol=3.0)
    np.testing.assert_allclose(nd[..., 3], EYE - h, atol=5e-3)
    np.testing.assert_allclose(nd[..., 0], n[..., 0] * 0.5 + 0.5, atol=3e-3)


@pytest.mark.parametrize("variant", ["full", "minimal"])
@pytest.mark.parametrize("morph, expected", [(1.0, 0.2), (0.0, 0.4), (0.25, 0.35)])
def test_geomorph_mixes_towards_the_coarse_cell(device, variant, morph, expected):
    """With coarse factor 2 on a 4-texel-wide map, a vertex near the left edge
    mixes its own texel (0.2) with the centre of its 2-texel cell (0.4)."""
    heights = np.tile([0.2, 0.4, 0.6, 0.8], (4, 1))
    _, nd = draw(device, variant, heights, globals_bytes((0, 1, 0), 1.0, tail=(morph, 2, 0, 0)))
    x, z = pixel_plane()
    col = 3  # plane x about -0.89, uv.x about 0.05: texel 0, coarse cell 0
    relief = analytic(x[0, col], z[:, col]) if variant == "minimal" else 0.0
    np.testing.assert_allclose(nd[:, col, 3], EYE - (expected + relief), atol=5e-3)
