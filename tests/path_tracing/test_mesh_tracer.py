"""_pt_render_gpu_mesh on the software Vulkan driver: flat and lit pixel
values, shadows, the hit mask against trimesh's ray-triangle intersector,
and the argument checks."""

import math

import numpy as np
import pytest
import trimesh

FRONT = {"origin": (0.0, 0.0, 3.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.8}
AMBIENT = np.array([0.1, 0.12, 0.15])
ALBEDO = np.array([0.7, 0.7, 0.8])
MAGENTA = (255, 0, 255)


def quad(size=10.0, z=0.0):
    """A square facing +z (counter-clockwise seen from the camera)."""
    s = size
    v = np.array([[-s, -s, z], [s, -s, z], [s, s, z], [-s, s, z]], np.float32)
    return v, np.array([[0, 1, 2], [0, 2, 3]], np.uint32)


def render(mv, w, h, vertices, indices, cam=FRONT, seed=0, frames=1, lighting="flat", intensity=1.0,
           azimuth=0.0, elevation=90.0, shadows=False, shadow_intensity=1.0):
    return mv._pt_render_gpu_mesh(w, h, vertices, indices, cam, seed, frames, lighting, intensity, azimuth,
                                  elevation, shadows, shadow_intensity)


def tonemapped(colour):
    c = np.asarray(colour, float)
    return np.floor(np.clip(c / (1 + c), 0, 1) * 255 + 0.5).astype(int)


def rgb(a, y, x):
    return tuple(int(v) for v in a[y, x, :3])


def test_flat_shading_and_misses(mv):
    """A small square in the middle: hit pixels read (111, 109, 110), misses
    magenta, alpha 255, nothing else."""
    v, i = quad(0.5)
    a = render(mv, 32, 32, v, i)
    assert a.shape == (32, 32, 4) and a.dtype == np.uint8 and a.flags["C_CONTIGUOUS"]
    assert (a[..., 3] == 255).all()
    colours = {tuple(p) for p in a[..., :3].reshape(-1, 3)}
    assert colours == {(111, 109, 110), MAGENTA}
    assert rgb(a, 16, 16) == (111, 109, 110) and rgb(a, 0, 0) == MAGENTA


@pytest.mark.parametrize("w,h", [(33, 5), (1, 1), (64, 3)])
def test_read_back_of_odd_widths(mv, w, h):
    """A square filling the view: every pixel of a 33-wide (512-byte padded
    rows) or 1x1 image is the flat colour."""
    v, i = quad(100.0)
    a = render(mv, w, h, v, i)
    assert (a[..., :3] == (111, 109, 110)).all()


@pytest.mark.parametrize(
    "azimuth,elevation,ndotl",
    [(90.0, 0.0, 1.0), (0.0, 0.0, 0.0), (90.0, 30.0, math.cos(math.radians(30))), (float("nan"), 0.0, 0.0),
     (270.0, 0.0, 0.0)],
)
def test_lambertian_light_direction(mv, azimuth, elevation, ndotl):
    """The square's normal is +z: azimuth 90 at elevation 0 lights it head-on,
    azimuth 0 grazes it, a NaN angle points the light straight up."""
    v, i = quad(100.0)
    a = render(mv, 9, 9, v, i, lighting="lambertian", intensity=2.0, azimuth=azimuth, elevation=elevation)
    colour = 2.0 * np.array([1.0, 0.95, 0.8])
    expected = tonemapped(ALBEDO * (colour * ndotl + AMBIENT))
    assert np.abs(a[4, 4, :3].astype(int) - expected).max() <= 1


@pytest.mark.parametrize(
    "name,same_as",
    [("BLINN_PHONG", "blinn-phong"), ("BlinnPhong", "blinn-phong"), ("Phong", "phong"), ("", "lambertian"),
     ("toon", "lambertian"), ("FLAT", "flat")],
)
def test_lighting_type_names(mv, name, same_as):
    """Names compare in lower case; unknown names and "" are lambertian."""
    v, i = quad(100.0)
    kw = dict(azimuth=90.0, elevation=20.0)
    assert np.array_equal(render(mv, 12, 12, v, i, lighting=name, **kw),
                          render(mv, 12, 12, v, i, lighting=same_as, **kw))


def test_specular_models_add_a_highlight(mv):
    """Seen and lit head-on, phong and blinn-phong are brighter than
    lambertian at the centre, and lambertian than flat is not."""
    v, i = quad(100.0)
    kw = dict(azimuth=90.0, elevation=0.0)
    centre = {name: render(mv, 9, 9, v, i, lighting=name, **kw)[4, 4, :3].astype(int)
              for name in ("flat", "lambertian", "phong", "blinn-phong")}
    assert np.array_equal(centre["flat"], centre["lambertian"])  # n.l = 1
    assert (centre["phong"] > centre["lambertian"]).all()
    assert (centre["blinn-phong"] > centre["lambertian"]).all()


def shadow_scene():
    """A floor at y = 0 and a small square occluder above its middle."""
    floor_v, floor_i = quad(10.0)
    floor_v = floor_v[:, [0, 2, 1]].copy()  # into the xz plane
    floor_i = floor_i[:, ::-1].copy()
    occ_v = np.array([[-0.5, 1.0, -0.5], [0.5, 1.0, -0.5], [0.5, 1.0, 0.5], [-0.5, 1.0, 0.5]], np.float32)
    occ_i = np.array([[0, 2, 1], [0, 3, 2]], np.uint32) + 4
    return np.vstack([floor_v, occ_v]), np.vstack([floor_i, occ_i])


# From the side, below the occluder's height: the centre pixel sees the floor
# point under the occluder.
SIDE = {"origin": (0.0, 0.5, 4.0), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.5}


@pytest.mark.parametrize(
    "shadows,intensity,lit",
    [(False, 1.0, 1.0), (True, 0.0, 1.0), (True, 1.0, 0.0), (True, 0.25, 0.75)],
)
def test_shadow_intensity(mv, shadows, intensity, lit):
    """The floor point under the occluder, lit from straight above (flat
    shading): shadows off or intensity 0 leave it lit; intensity 1 leaves
    albedo x ambient; in between scales the light by 1 - intensity."""
    v, i = shadow_scene()
    a = render(mv, 33, 33, v, i, cam=SIDE, elevation=90.0, shadows=shadows, shadow_intensity=intensity)
    expected = tonemapped(ALBEDO * (np.array([1.0, 0.95, 0.8]) * lit + AMBIENT))
    assert np.abs(a[16, 16, :3].astype(int) - expected).max() <= 1
    # A floor point far from the occluder is never shadowed.
    assert np.abs(a[30, 2, :3].astype(int) - tonemapped(ALBEDO * (np.array([1.0, 0.95, 0.8]) + AMBIENT))).max() <= 1


def moller_trumbore(origins, dirs, tris, tmin=1e-3):
    """Nearest hit per ray against every triangle (float64): (t, normal),
    t = inf on a miss; the normal is the geometric e1 x e2, as the tracer's."""
    v0, v1, v2 = tris[:, 0], tris[:, 1], tris[:, 2]
    e1, e2 = v1 - v0, v2 - v0
    h = np.cross(dirs[:, None], e2[None])
    det = np.einsum("tk,rtk->rt", e1, h)
    with np.errstate(divide="ignore", invalid="ignore"):
        f = 1.0 / det
        s = origins[:, None] - v0[None]
        u = f * np.einsum("rtk,rtk->rt", s, h)
        q = np.cross(s, e1[None])
        v = f * np.einsum("rk,rtk->rt", dirs, q)
        t = f * np.einsum("tk,rtk->rt", e2, q)
    ok = (np.abs(det) >= 1e-7) & (u >= 0) & (u <= 1) & (v >= 0) & (u + v <= 1) & (t > tmin)
    t = np.where(ok, t, np.inf)
    best = np.argmin(t, axis=1)
    n = np.cross(e1, e2)
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    return t[np.arange(len(t)), best], n[best]


def light_direction(azimuth, elevation):
    a, e = math.radians(azimuth), math.radians(elevation)
    return np.array([math.cos(e) * math.cos(a), math.sin(e), math.cos(e) * math.sin(a)])


# The light comes low from -z; the camera looks along the mirror direction of
# the light at the centre of the occluder's shadow, so an unshadowed highlight
# would sit right inside the shadow.
MIRROR_ELEVATION = 30.0
SHADOW_CENTRE = np.array([0.0, 0.0, 1.0 / math.tan(math.radians(MIRROR_ELEVATION))])
MIRROR_CAM = {"origin": tuple(SHADOW_CENTRE + 3.0 * np.array([0.0, 0.5, math.sqrt(0.75)])),
              "look_at": tuple(SHADOW_CENTRE), "fov_y": 0.8}


@pytest.mark.parametrize("model", ["phong", "blinn-phong"])
def test_no_highlight_inside_cast_shadows(mv, ref, model):
    """Every floor pixel whose shadow ray (NumPy, Moller-Trumbore) meets the
    occluder reads the same (within 1) in the specular and the Lambertian
    render, although the mirror highlight falls there; outside the shadow the
    highlight still brightens the floor."""
    w = h = 64
    v, i = shadow_scene()
    kw = dict(cam=MIRROR_CAM, intensity=3.0, azimuth=270.0, elevation=MIRROR_ELEVATION, shadows=True,
              shadow_intensity=1.0, seed=3)
    spec = render(mv, w, h, v, i, lighting=model, **kw).astype(int)
    lamb = render(mv, w, h, v, i, lighting="lambertian", **kw).astype(int)

    tris = v.astype(np.float64)[i]
    origins, dirs = ref.mesh_rays(MIRROR_CAM, w, h, 3)
    t, n = moller_trumbore(origins, dirs, tris)
    points = origins + dirs * t[:, None]
    l = light_direction(270.0, MIRROR_ELEVATION)
    on_floor = np.isfinite(t) & (np.abs(points[:, 1]) < 1e-4)
    t_shadow, _ = moller_trumbore(points + n * 0.001, np.tile(l, (len(points), 1)), tris)
    occluded = (on_floor & (t_shadow < 1000.0)).reshape(h, w)
    # Away from the shadow's outline, where a float32 ray could fall either way.
    pad = np.pad(occluded, 1)
    inner = occluded & pad[:-2, 1:-1] & pad[2:, 1:-1] & pad[1:-1, :-2] & pad[1:-1, 2:]
    assert inner.sum() > 100
    assert np.abs(spec - lamb)[inner].max() <= 1
    lit = (on_floor.reshape(h, w) & ~occluded)
    assert (spec - lamb)[lit].max() >= 3


def test_no_highlight_on_a_surface_turned_from_the_light(mv):
    """With the light below the floor (n.l < 0) the floor shows ambient light
    only: the specular models draw what lambertian draws."""
    v, i = shadow_scene()
    kw = dict(cam=MIRROR_CAM, intensity=3.0, azimuth=270.0, elevation=-10.0)
    lamb = render(mv, 48, 48, v, i, lighting="lambertian", **kw)
    for model in ("phong", "blinn-phong"):
        assert np.array_equal(render(mv, 48, 48, v, i, lighting=model, **kw), lamb)


@pytest.mark.parametrize("given", [{}, {"fov_y": "wide"}, {"fov_y": None}])
def test_missing_or_unusable_fov_is_a_quarter_pi(mv, given):
    """fov_y defaults to pi/4 radians, the same view as giving it."""
    v, i = quad(0.5)
    cam = {"origin": (0.0, 0.0, 3.0), "look_at": (0.0, 0.0, 0.0), **given}
    assert np.array_equal(render(mv, 24, 24, v, i, cam=cam),
                          render(mv, 24, 24, v, i, cam=dict(cam, fov_y=math.pi / 4)))


def test_frames_change_nothing_and_seed_only_jitters(mv):
    v, i = quad(0.5)
    base = render(mv, 24, 24, v, i, seed=5, frames=0)
    assert np.array_equal(base, render(mv, 24, 24, v, i, seed=5, frames=77))
    other = render(mv, 24, 24, v, i, seed=6, frames=0)
    assert {tuple(p) for p in other[..., :3].reshape(-1, 3)} == {(111, 109, 110), MAGENTA}


@pytest.mark.parametrize("seed", [0, 12345])
def test_hit_mask_matches_trimesh(mv, ref, seed):
    """The same jittered rays cast by trimesh's ray-triangle intersector hit
    exactly the pixels the tracer draws, silhouette pixels excepted."""
    mesh = trimesh.creation.icosphere(subdivisions=2, radius=1.0)
    mesh.apply_transform(trimesh.transformations.rotation_matrix(0.3, [1, 1, 0]))
    cam = {"origin": (0.4, 0.3, 3.5), "look_at": (0.0, 0.0, 0.0), "fov_y": 0.9}
    w, h = 48, 40
    a = render(mv, w, h, mesh.vertices.astype(np.float32), mesh.faces.astype(np.uint32), cam=cam, seed=seed)
    drawn = (a[..., :3] != MAGENTA).any(axis=-1)
    origins, dirs = ref.mesh_rays(cam, w, h, seed)
    peer = trimesh.ray.ray_triangle.RayMeshIntersector(mesh).intersects_any(origins, dirs).reshape(h, w)
    padded = np.pad(peer, 1, mode="edge")
    edge = np.zeros_like(peer)
    for dy, dx in ((0, 1), (2, 1), (1, 0), (1, 2)):
        edge |= padded[dy:dy + h, dx:dx + w] != peer
    assert peer.sum() > 300 and (~peer).sum() > 300
    assert not ((drawn != peer) & ~edge).any()


def test_strided_vertices_read_correctly(mv):
    v, i = quad(0.5)
    strided = np.asfortranarray(v)
    transposed_view = np.ascontiguousarray(v.T).T
    assert not transposed_view.flags["C_CONTIGUOUS"]
    expected = render(mv, 16, 16, v, i)
    assert np.array_equal(render(mv, 16, 16, strided, i), expected)
    assert np.array_equal(render(mv, 16, 16, transposed_view, i), expected)


@pytest.mark.parametrize("w,h", [(0, 0), (0, 4), (4, 0)])
def test_zero_size_is_an_empty_image(mv, w, h):
    v, i = quad()
    assert render(mv, w, h, v, i).shape == (h, w, 4)


def test_size_above_the_device_limit_raises(mv):
    v, i = quad()
    with pytest.raises(ValueError, match=r"^image size 4x900000 exceeds the GPU limit of \d+ pixels per side$"):
        render(mv, 4, 900_000, v, i)


V, I = quad()


@pytest.mark.parametrize(
    "vertices,indices,cam,error,text",
    [
        (V.astype(np.float64), I, FRONT, ValueError, "vertices must be a NumPy array with shape (N,3) float32"),
        (V.reshape(-1), I, FRONT, ValueError, "vertices must be a NumPy array with shape (N,3) float32"),
        (V.tolist(), I, FRONT, ValueError, "vertices must be a NumPy array with shape (N,3) float32"),
        (V, I.astype(np.int32), FRONT, ValueError, "indices must be a NumPy array with shape (M,3) uint32"),
        (V, I.astype(np.int64), FRONT, ValueError, "indices must be a NumPy array with shape (M,3) uint32"),
        (V[:, :2].copy(), I, FRONT, ValueError, "vertices must have shape (N,3)"),
        (V, I.reshape(3, 2), FRONT, ValueError, "indices must have shape (M,3)"),
        (V, I + 2, FRONT, ValueError, "indices reference out-of-bounds vertex"),
        (np.zeros((0, 3), np.float32), I[:1], FRONT, ValueError, "indices reference out-of-bounds vertex"),
        (V, np.zeros((0, 3), np.uint32), FRONT, RuntimeError, "BVH build failed: CPU BVH build failed"),
        (V, np.zeros((0, 3), np.uint32), {}, RuntimeError, "BVH build failed: CPU BVH build failed"),
        (V, I, {"look_at": (0.0, 0.0, 0.0)}, KeyError, "origin"),
        (V, I, {"origin": (0.0, 0.0, 1.0)}, KeyError, "look_at"),
        (V, I, {"origin": [0.0, 0.0, 1.0], "look_at": (0.0, 0.0, 0.0)}, TypeError, "PyTuple"),
        (V, I, {"origin": (0.0, 0.0), "look_at": (0.0, 0.0, 0.0)}, ValueError, "expected tuple of length 3"),
        (V, I, 7, TypeError, "not subscriptable"),
    ],
)
def test_bad_mesh_or_camera_raises(mv, vertices, indices, cam, error, text):
    with pytest.raises(error) as info:
        render(mv, 8, 8, vertices, indices, cam=cam)
    assert text in str(info.value)


@pytest.mark.parametrize(
    "change,error,text",
    [
        ({"shadows": 1}, TypeError, "argument 'shadows'"),
        ({"shadows": np.bool_(True)}, None, None),
        ({"lighting": 3}, TypeError, "argument 'lighting_type'"),
        ({"intensity": "bright"}, TypeError, "argument 'lighting_intensity'"),
        ({"seed": -1}, OverflowError, ""),
        ({"frames": 2**32}, OverflowError, "out of range integral type conversion attempted"),
    ],
)
def test_bad_arguments_raise(mv, change, error, text):
    v, i = quad(0.5)
    if error is None:
        assert render(mv, 4, 4, v, i, **change).shape == (4, 4, 4)
        return
    with pytest.raises(error) as info:
        render(mv, 4, 4, v, i, **change)
    assert text in str(info.value)


@pytest.mark.parametrize("value", [float("nan"), float("inf"), -1e30, 1e300])
def test_non_finite_or_huge_vertices_and_angles_do_not_abort(mv, value):
    """NaN and huge numbers in vertices and light angles give an image; huge
    finite camera and light values too."""
    v, i = quad(0.5)
    v = v.copy()
    with np.errstate(over="ignore"):
        v[0, 0] = value
    big = -1e30
    cam = dict(FRONT, fov_y=big, exposure=big)
    a = render(mv, 8, 8, v, i, cam=cam, intensity=big, azimuth=value, elevation=value, shadows=True,
               shadow_intensity=big)
    assert a.shape == (8, 8, 4)


@pytest.mark.parametrize("name, call", [
    ("fov_y", lambda mv, x: render(mv, 8, 8, *quad(), cam=dict(FRONT, fov_y=x))),
    ("exposure", lambda mv, x: render(mv, 8, 8, *quad(), cam=dict(FRONT, exposure=x))),
    ("origin", lambda mv, x: render(mv, 8, 8, *quad(), cam=dict(FRONT, origin=(0.0, x, 3.0)))),
    ("lighting_intensity", lambda mv, x: render(mv, 8, 8, *quad(), intensity=x)),
    ("shadow_intensity", lambda mv, x: render(mv, 8, 8, *quad(), shadows=True, shadow_intensity=x)),
])
@pytest.mark.parametrize("bad, shown", [(float("nan"), "NaN"), (float("inf"), "inf"), (-float("inf"), "-inf"),
                                        (1e300, "inf")])
def test_camera_and_light_values_that_are_not_finite_are_refused(mv, name, call, bad, shown):
    """Stored as given, a NaN exposure or light intensity blacked out the image."""
    with pytest.raises(ValueError, match=rf"^{name} must be finite as a 32-bit float \(got {shown}\)$"):
        call(mv, bad)


def test_keyword_arguments_and_signature(mv):
    assert mv._pt_render_gpu_mesh.__text_signature__ == (
        "(width, height, vertices, indices, cam, seed, frames, lighting_type, lighting_intensity, "
        "lighting_azimuth, lighting_elevation, shadows, shadow_intensity)")
    v, i = quad(0.5)
    a = mv._pt_render_gpu_mesh(width=4, height=4, vertices=v, indices=i, cam=FRONT, seed=0, frames=0,
                               lighting_type="flat", lighting_intensity=1.0, lighting_azimuth=0.0,
                               lighting_elevation=0.0, shadows=False, shadow_intensity=0.0)
    assert a.shape == (4, 4, 4)


@pytest.mark.parametrize("axis", ["x", "y"])
def test_jitter_is_centred_on_the_pixel(mv, axis):
    """A square whose edge runs through the centre column (or row) of a 33x33
    view: the rays of that column fall within half a pixel on both sides of
    the edge, so it shows both hits and misses, while its neighbours are all
    miss on one side and all hit on the other."""
    if axis == "x":
        v = np.array([[0, -100, 0], [100, -100, 0], [100, 100, 0], [0, 100, 0]], np.float32)
    else:
        v = np.array([[-100, 0, 0], [100, 0, 0], [100, 100, 0], [-100, 100, 0]], np.float32)
    i = np.array([[0, 1, 2], [0, 2, 3]], np.uint32)
    a = render(mv, 33, 33, v, i, cam=dict(FRONT, fov_y=0.5), seed=99)
    hit = (a[..., :3] != MAGENTA).any(axis=-1)
    if axis == "y":
        hit = hit[::-1].T  # rows counted upwards become columns counted rightwards
    assert not hit[:, 15].any() and hit[:, 17].all()
    assert 0 < hit[:, 16].sum() < 33


def test_a_gpu_failure_is_reported_on_one_line(mv, capfd):
    """A vertex buffer one record over the 128 MiB storage binding limit makes
    the render fail on the GPU: the fallback image comes back, and the
    several-line WebGPU message is reported on the single failure line."""
    v = np.broadcast_to(np.zeros(3, np.float32), ((1 << 27) // 16 + 1, 3))
    a = render(mv, 4, 4, v, np.array([[0, 1, 2]], np.uint32))
    assert a[:, 0, :3].tolist() == [[127, 255, 85], [94, 188, 62], [40, 80, 26], [60, 120, 40]]
    err = capfd.readouterr().err
    prefix = "_pt_render_gpu_mesh: GPU render failed, returning the fallback image: "
    assert prefix in err, err
    report = err[err.index(prefix):]  # the driver may print its own lines first
    assert report.endswith("\n") and report.count("\n") == 1, report
    assert "Caused by:" in report and "binding" in report
