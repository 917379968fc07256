"""The lit view with the screen-space effects under Xvfb: a floor meeting a
narrower wall, both laid out in the default orbit camera's frame, so the
floor mirrors the wall and meets it in a concave corner. Reflections must add
exactly the SSR buffer where the floor mirrors the wall and nothing
elsewhere; ambient occlusion must scale the lit colour by its resolved
factor and darken the corner; SSGI must add its bounce."""

import numpy as np
import pytest

from image_support import linear_to_srgb8, rgb, srgb_to_linear

OPEN = "from mervane import _mervane as m\n"
W, H = 128, 96
TAN = np.tan(np.radians(45.0) / 2)

# The default orbit camera: target at the origin, distance 10, yaw 0, pitch -0.3.
EYE = 10 * np.array([0.0, np.sin(-0.3), np.cos(-0.3)])
FWD = -EYE / 10
RIGHT = np.array([1.0, 0.0, 0.0])
UP = np.cross(RIGHT, FWD)

BELOW = 1.0      # the floor lies this far below the eye, parallel to the view direction
WALL = 5.0       # distance from the eye to the wall, facing the camera
HALF_WIDTH = 1.2  # of the wall; the floor is far wider
WALL_HEIGHT = 8.0
FLOOR_NEAR, FLOOR_FAR, FLOOR_HALF_WIDTH = 1.0, 20.0, 9.0


def frame_point(ahead, up, right):
    return EYE + ahead * FWD + up * UP + right * RIGHT


def quad(corners, normal):
    """Counter-clockwise seen from the side `normal` points to."""
    a, b, c, d = corners
    if np.dot(np.cross(b - a, c - a), normal) < 0:
        a, b, c, d = a, d, c, b
    return [a, b, c, d], normal


def scene_obj():
    floor = quad([frame_point(t, -BELOW, s) for t, s in ((FLOOR_NEAR, -FLOOR_HALF_WIDTH), (FLOOR_NEAR, FLOOR_HALF_WIDTH),
                                                          (FLOOR_FAR, FLOOR_HALF_WIDTH), (FLOOR_FAR, -FLOOR_HALF_WIDTH))], UP)
    wall = quad([frame_point(WALL, a - BELOW, s) for a, s in
                 ((0, -HALF_WIDTH), (0, HALF_WIDTH), (WALL_HEIGHT, HALF_WIDTH), (WALL_HEIGHT, -HALF_WIDTH))], -FWD)
    lines = []
    for k, (corners, normal) in enumerate((floor, wall)):
        lines += ["v %.6f %.6f %.6f" % tuple(p) for p in corners]
        lines.append("vn %.6f %.6f %.6f" % tuple(normal))
        b = 4 * k
        lines += [f"f {b + 1}//{k + 1} {b + 2}//{k + 1} {b + 3}//{k + 1}",
                  f"f {b + 1}//{k + 1} {b + 3}//{k + 1} {b + 4}//{k + 1}"]
    return "\n".join(lines) + "\n"


def pixel_rays():
    x = ((np.arange(W) + 0.5) / W * 2 - 1) * TAN * W / H
    y = (1 - (np.arange(H) + 0.5) / H * 2) * TAN
    return FWD + x[None, :, None] * RIGHT + y[:, None, None] * UP


def hits_wall(origin, direction):
    """Where rays from `origin` along `direction` meet the wall inside its extent."""
    origin = np.where(np.isfinite(origin), origin, 0.0)
    t = (WALL - (origin - EYE) @ FWD) / (direction @ FWD)
    p = origin + t[..., None] * direction - EYE
    height = p @ UP + BELOW
    return (t > 0) & (np.abs(p @ RIGHT) <= HALF_WIDTH) & (height >= 0) & (height <= WALL_HEIGHT)


def regions():
    """(floor pixels that mirror the wall, wall pixels, floor pixels) by ray casting."""
    d = pixel_rays()
    down = d @ UP
    t_floor = np.where(down < 0, BELOW / -np.where(down < 0, down, -1), np.inf)
    on_floor = EYE + np.where(np.isfinite(t_floor), t_floor, 0)[..., None] * d - EYE
    floor = np.isfinite(t_floor) & (on_floor @ FWD >= FLOOR_NEAR) & (on_floor @ FWD <= FLOOR_FAR) & \
        (np.abs(on_floor @ RIGHT) <= FLOOR_HALF_WIDTH)
    wall = hits_wall(EYE, d) & (WALL / (d @ FWD) < t_floor)
    floor &= ~wall
    mirrored = d - 2 * down[..., None] * UP
    mirror = floor & hits_wall(EYE + t_floor[..., None] * d, mirrored)
    return mirror, wall, floor


def grow(mask, n):
    out = mask.copy()
    for _ in range(n):
        out = out | np.roll(out, 1, 0) | np.roll(out, -1, 0) | np.roll(out, 1, 1) | np.roll(out, -1, 1)
    return out


@pytest.fixture
def viewer(xvfb_display, viewer_child, tmp_path):
    (tmp_path / "scene.obj").write_text(scene_obj())
    child = viewer_child(OPEN + f"m.open_viewer(width={W}, height={H}, title='lit', obj_path='scene.obj')\n",
                         xvfb_display, cwd=tmp_path)
    assert child.read_until(child.proc.stdout, "Loaded OBJ") == "Loaded OBJ geometry: scene.obj"

    def snapshot(commands, name):
        child.type(commands + f"\n:snapshot {name}\n")
        assert child.read_until(child.proc.stdout, "Saved", limit=200) == f"Saved snapshot to {name}"
        return rgb(tmp_path / name)

    yield snapshot
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    assert "device error" not in err, err


def test_lit_view_adds_the_reflections_where_the_floor_mirrors_the_wall(viewer):
    off = viewer(":viz lit", "off.png")
    on = viewer(":gi ssr on", "on.png")
    buffer = viewer(":viz gi ssr", "ssr.png")  # p5.ssr.final: at hits the reflection, confidence 1
    off_again = viewer(":gi ssr off\n:viz lit", "off_again.png")

    mirror, wall, _ = regions()
    inside = ~grow(~mirror, 2)
    # Screen-space tracing is not exact along the wall's outline: two pixels
    # around it count as neither.
    outside = ~grow(mirror, 2) & ~(grow(wall, 2) & ~wall)
    assert inside.sum() > 0.05 * W * H and (outside & ~wall).sum() > 0.05 * W * H

    assert np.array_equal(off, off_again)  # switched off, the lit view is as before
    expected = linear_to_srgb8(srgb_to_linear(off) + srgb_to_linear(buffer))
    worst = np.abs(on - expected)[inside].max()
    assert worst <= 3, worst
    assert (on - off)[inside].mean() > 10  # the reflection shows
    assert np.abs(on - off)[outside].max() == 0


def test_lit_view_darkens_in_the_concave_corner_with_ambient_occlusion(viewer):
    off = viewer(":viz lit", "off.png")
    on = viewer(":gi ssao on", "on.png")
    ao = viewer(":viz gi ao", "ao.png")[..., 0]  # ssao_resolved, in the red channel
    # The lit colour times the resolved factor, wherever the scene is drawn.
    _, wall, floor = regions()
    drawn = ~grow(~(wall | floor), 1)
    expected = linear_to_srgb8(srgb_to_linear(off) * srgb_to_linear(ao)[..., None])
    assert np.abs(on - expected)[drawn].max() <= 3
    assert (on - off).max() <= 0  # occlusion only darkens
    # The corner where the floor meets the wall, below the wall's centre.
    corner = frame_point(WALL, -BELOW, 0.0) - EYE
    depth = corner @ FWD
    cx = ((corner @ RIGHT) / depth / (TAN * W / H) + 1) / 2 * W
    cy = (1 - (corner @ UP) / depth / TAN) / 2 * H
    rows, cols = np.mgrid[0:H, 0:W]
    window = (np.abs(cols + 0.5 - cx) <= 6) & (np.abs(rows + 0.5 - cy) <= 3)
    darkening = (off - on)[window].mean()
    assert darkening > 3, darkening


def test_lit_view_adds_the_ssgi_bounce(viewer):
    off = viewer(":viz lit", "off.png")
    # Rays long enough to reach the wall from most of the floor.
    on = viewer(":gi ssgi on\n:ssgi-radius 6\n:ssgi-steps 96", "on.png")
    bounce = viewer(":viz gi ssgi", "ssgi.png")
    _, wall, floor = regions()
    drawn = ~grow(~(wall | floor), 1)
    expected = linear_to_srgb8(srgb_to_linear(off) + srgb_to_linear(bounce))
    assert np.abs(on - expected)[drawn].max() <= 3
    assert (on - off)[drawn].mean() > 10
