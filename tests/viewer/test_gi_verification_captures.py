"""The verification captures under Xvfb: each ':p5 <word>' writes its PNGs at
the sizes of its kind and its report entries, runs again when queued again,
a failing capture leaves the next one running, and a capture leaves the
viewer's view and settings as it found them. What the Cornell and glossy
captures show is checked against the Cornell box's own geometry."""

import json
import pathlib
import re
import shutil
import time

import numpy as np
import pytest

PIL_Image = pytest.importorskip("PIL.Image")
from image_support import rgb, srgb_to_linear  # noqa: E402

OPEN = "from mervane import _mervane as m\n"
ROOT = pathlib.Path(__file__).resolve().parents[2]
TRIANGLE = "v -3 -3 0\nv 3 -3 0\nv 0 3 0\nvn 0 0 1\nf 1//1 2//1 3//1\n"
WAIT = 240


@pytest.fixture
def scene(tmp_path):
    (tmp_path / "tri.obj").write_text(TRIANGLE)
    (tmp_path / "assets").mkdir()
    for name in ("cornell_box.obj", "cornell_sphere.obj"):
        shutil.copy(ROOT / "assets" / name, tmp_path / "assets" / name)
    return tmp_path


def start(viewer_child, display, cwd, width, height, obj=True):
    args = f"width={width}, height={height}, title='p5'" + (", obj_path='tri.obj'" if obj else "")
    child = viewer_child(OPEN + f"m.open_viewer({args})\n", display, cwd=cwd)
    child.collect_stderr()
    return child


def wait_stdout(child, wanted, seen):
    """Reads standard output into `seen` until a line equal to `wanted`."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        line = child.proc.stdout.readline().decode()
        assert line, "standard output ended before " + repr(wanted) + "\n" + "".join(seen)
        seen.append(line)
        if line.rstrip("\n") == wanted:
            return
    raise AssertionError("never saw " + repr(wanted))


def run_word(child, word, last_file, seen):
    child.type(f":p5 {word}\n")
    wait_stdout(child, "[P5] Wrote reports/p5/" + last_file, seen)


def quit_child(child):
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err
    return err


def png_size(path):
    with PIL_Image.open(path) as img:
        return img.size


def test_every_word_writes_its_images_and_report(xvfb_display, viewer_child, scene):
    w, h = 160, 120
    child = start(viewer_child, xvfb_display, scene, w, h)
    seen = []
    words = [("cornell", "p5_meta.json"), ("grid", "p5_meta.json"), ("grid", "p5_meta.json"),
             ("sweep", "p5_meta.json"), ("ssgi-cornell", "p5_meta.json"), ("ssgi-temporal", "p5_meta.json"),
             ("ssr-glossy", "p5_meta.json"), ("ssr-thickness", "p5_meta.json"), ("gi-stack", "p5_meta.json")]
    for word, last in words:
        run_word(child, word, last, seen)
    err = quit_child(child)
    out = "".join(seen)

    assert "failed:" not in err, err
    sizes = {
        "p5_ssao_cornell.png": (2 * w, h),
        "p5_ssao_buffers_grid.png": (3 * w, 2 * h),
        "p5_ssao_params_grid.png": (3 * w, 3 * h),
        "p5_ssgi_cornell.png": (2 * w, h),
        "p5_ssgi_temporal_compare.png": (2 * w, h),
        "p5_ssr_glossy_spheres.png": (w, h),
        "p5_ssr_glossy_reference.png": (w, h),
        "p5_ssr_glossy_lit.png": (w, h),
        "p5_ssr_glossy_spec.png": (w, h),
        "p5_ssr_glossy_final.png": (w, h),
        "p5_ssr_thickness_ablation.png": (2 * w, h),
        "p5_gi_stack_ablation.png": (4 * w, h),
    }
    reports = scene / "reports" / "p5"
    for name, size in sizes.items():
        assert png_size(reports / name) == size, name

    # The grid queued twice ran twice; its blurred and resolved tiles are flat.
    assert out.count("[P5] Wrote reports/p5/p5_ssao_buffers_grid.png\n") == 2
    rows = [line for line in err.splitlines() if line.startswith("[P5.1 AoGrid] row ")]
    assert [line.split()[3] for line in rows] == ["0", "1", "0", "1"]
    assert all("std_blur=0.000000 std_res=0.000000" in line for line in rows), rows
    assert "downscaled" not in out
    assert "[P5.3] SSR metrics -> hit_rate " in out
    assert "(thickness thin 0.008 | baseline 0.050)" in out

    meta = json.loads((reports / "p5_meta.json").read_text())
    comp = meta["gi_composition"]
    assert comp["order"] == ["baseline", "ao", "ssgi", "ssr"]
    budgets = comp["perf_budgets"]
    assert [budgets[k]["budget_ms"] for k in ("hzb", "ssao", "ssgi", "ssr", "bilateral_temporal_composite")] == \
        pytest.approx([0.5, 1.6, 2.8, 2.2, 1.2])
    assert comp["gpu_timing"]["supported"] is True
    assert meta["specular_preservation"].startswith(("PASS (delta=", "FAIL (delta="))
    assert set(meta["ssgi"]) >= {"miss_ratio", "avg_steps", "perf_ms", "max_delta_e"}
    assert set(meta["ssgi_bounce"]) == {"red_pct", "green_pct"}
    assert meta["ssgi_temporal"]["accumulation_frames"] == 16
    assert meta["technique"] == "GTAO"


def test_sweep_downscales_a_large_grid(xvfb_display, viewer_child, scene):
    child = start(viewer_child, xvfb_display, scene, 640, 480)
    seen = []
    run_word(child, "sweep", "p5_ssao_params_grid.png", seen)
    quit_child(child)
    assert "[P5.1] downscaled Sweep capture to 1632x1224 (from 1920x1440)\n" in seen
    assert png_size(scene / "reports" / "p5" / "p5_ssao_params_grid.png") == (1632, 1224)


def test_failing_capture_is_reported_and_the_next_runs(xvfb_display, viewer_child, tmp_path):
    (tmp_path / "tri.obj").write_text(TRIANGLE)  # no assets folder
    child = start(viewer_child, xvfb_display, tmp_path, 96, 64)
    seen = []
    child.type(":p5 cornell\n")
    run_word(child, "grid", "p5_meta.json", seen)
    err = quit_child(child)
    failed = [line for line in err.splitlines() if line.startswith("[P5.1] Cornell split failed: ")]
    assert len(failed) == 1 and "cornell_box.obj" in failed[0], err
    assert png_size(tmp_path / "reports" / "p5" / "p5_ssao_buffers_grid.png") == (3 * 96, 2 * 64)


QUERIES = ["ssr-thickness", "ssgi-radius", "ssgi-steps", "ssgi-temporal-alpha", "ssao-technique"]


def read_lines(child, seen, done):
    """Reads standard output into `seen` until `done` holds for the new lines;
    returns them."""
    before = len(seen)
    deadline = time.monotonic() + WAIT
    while not done(seen[before:]):
        assert time.monotonic() < deadline
        line = child.proc.stdout.readline().decode()
        assert line, "".join(seen)
        seen.append(line)
    return seen[before:]


def settings(child, seen):
    values = []
    for key in QUERIES:
        child.type(f":{key}\n")
        values += [l for l in read_lines(child, seen, lambda new: any(l.startswith(key + " = ") for l in new))
                   if l.startswith(key + " = ")]
    child.type(":gi status\n")
    values += [l for l in read_lines(child, seen, lambda new: any(l.startswith("GI: weights") for l in new))
               if l.startswith("GI: ")]
    return values


def test_ssgi_and_thickness_captures_put_settings_back(xvfb_display, viewer_child, scene):
    child = start(viewer_child, xvfb_display, scene, 96, 64)
    seen = []
    child.type(":gi ssgi on\n:ssr-thickness 0.03\n")
    before = settings(child, seen)
    for word in ("ssgi-cornell", "ssgi-temporal", "ssr-thickness"):
        run_word(child, word, "p5_meta.json", seen)
    after = settings(child, seen)
    err = quit_child(child)
    assert "failed:" not in err, err
    assert before[0] == "ssr-thickness = 0.030000\n"
    assert after == before
    assert any(line.startswith("GI: ssgi=on") for line in after), after


def test_cornell_capture_leaves_an_identical_snapshot(xvfb_display, viewer_child, scene):
    child = start(viewer_child, xvfb_display, scene, 96, 64)
    seen = []
    child.type(":snapshot before.png\n")
    wait_stdout(child, "Saved snapshot to before.png", seen)
    run_word(child, "cornell", "p5_meta.json", seen)
    # The capture leaves SSAO enabled by design; off again, the view must match.
    child.type(":gi ssao off\n:snapshot after.png\n")
    wait_stdout(child, "Saved snapshot to after.png", seen)
    err = quit_child(child)
    assert "failed:" not in err, err
    assert (scene / "before.png").read_bytes() == (scene / "after.png").read_bytes()


def corrupt_meta(folder):
    (folder / "reports" / "p5").mkdir(parents=True)
    (folder / "reports" / "p5" / "p5_meta.json").write_text("[1, 2]")


def reports_is_a_file(folder):
    (folder / "reports").write_text("not a folder")


@pytest.mark.parametrize("setup, word, line, cause", [
    (corrupt_meta, "grid", "[P5.1] AO grid failed: ", "p5_meta.json is not a JSON object"),
    (corrupt_meta, "ssr-thickness", "[P5.3] SSR thickness capture failed: ", "p5_meta.json is not a JSON object"),
    (reports_is_a_file, "gi-stack", "[P5.4] GI stack ablation capture failed: ", "create directory reports/p5"),
])
def test_bad_report_folder_fails_the_capture_only(xvfb_display, viewer_child, scene, setup, word, line, cause):
    setup(scene)
    child = start(viewer_child, xvfb_display, scene, 64, 48)
    seen = []
    child.type(f":p5 {word}\n:ssr-thickness\n")
    wait_stdout(child, "ssr-thickness = 0.050000", seen)
    err = quit_child(child)
    failed = [e for e in err.splitlines() if e.startswith(line)]
    assert len(failed) == 1 and cause in failed[0], err
    meta = scene / "reports" / "p5" / "p5_meta.json"
    if setup is corrupt_meta:
        assert meta.read_text() == "[1, 2]"  # refused, left as it was
    else:
        assert (scene / "reports").read_text() == "not a folder"


W, H = 128, 96
EYE = np.array([-1.4, 1.1, -2.4])
TARGET = np.array([0.0, 1.0, 0.0])
FOV_Y = np.radians(45.0)


def start_small(viewer_child, display, cwd):
    return start(viewer_child, display, cwd, W, H)


def camera_basis():
    """(forward, right, up) of the capture camera, unit vectors."""
    forward = (TARGET - EYE) / np.linalg.norm(TARGET - EYE)
    right = np.cross(forward, [0.0, 1.0, 0.0])
    right /= np.linalg.norm(right)
    return forward, right, np.cross(right, forward)


def camera_rays():
    """Unit world-space rays through the pixel centres of the capture camera."""
    forward, right, up = camera_basis()
    t = np.tan(FOV_Y / 2)
    x = ((np.arange(W) + 0.5) / W * 2 - 1) * t * W / H
    y = (1 - (np.arange(H) + 0.5) / H * 2) * t
    d = forward + x[None, :, None] * right + y[:, None, None] * up
    return d / np.linalg.norm(d, axis=2, keepdims=True)


def project(point):
    """The pixel (column, row) of a world point seen by the capture camera."""
    forward, right, up = camera_basis()
    p = np.asarray(point) - EYE
    depth = p @ forward
    t = np.tan(FOV_Y / 2)
    ndc_x = (p @ right) / depth / (t * W / H)
    ndc_y = (p @ up) / depth / t
    return (ndc_x + 1) / 2 * W, (1 - ndc_y) / 2 * H


def box_mask():
    """Pixels whose first hit is a wall, floor or ceiling of the box (x, z in
    [-1, 1], y in [0, 2], open towards -z), away from the sphere and from
    silhouettes (a one-pixel margin)."""
    rays = camera_rays()
    planes = [(1, 0.0), (1, 2.0), (2, 1.0), (0, -1.0), (0, 1.0)]
    best = np.full((H, W), np.inf)
    for axis, value in planes:
        t = (value - EYE[axis]) / rays[..., axis]
        hit = EYE + t[..., None] * rays
        inside = np.all((hit >= [-1.0001, -0.0001, -1.0001]) & (hit <= [1.0001, 2.0001, 1.0001]), axis=2)
        best = np.where(inside & (t > 0) & (t < best), t, best)
    # The sphere: radius 0.35 about (0, 0.35, 0).
    oc = EYE - np.array([0.0, 0.35, 0.0])
    b = rays @ oc
    disc = b * b - (oc @ oc - 0.35 ** 2)
    sphere = disc > 0
    mask = np.isfinite(best) & ~sphere
    eroded = mask.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            eroded &= np.roll(np.roll(mask, dy, 0), dx, 1)
    return eroded


# The back wall's corners; the sphere hides the fourth, (1, 0, 1).
BACK_CORNERS = [(-1.0, 0.0, 1.0), (-1.0, 2.0, 1.0), (1.0, 2.0, 1.0)]


def capture_alone(viewer_child, display, cwd, word):
    """Runs one capture word in a small viewer of its own, which then quits without a failure."""
    child = start_small(viewer_child, display, cwd)
    run_word(child, word, "p5_meta.json", [])
    err = quit_child(child)
    assert "failed:" not in err, err


def corner_window(corner, mask, half=3):
    """Box pixels within `half` pixels of the projected corner."""
    cx, cy = project(corner)
    rows, cols = np.mgrid[0:H, 0:W]
    near = (np.abs(cols + 0.5 - cx) <= half) & (np.abs(rows + 0.5 - cy) <= half)
    return near & mask


def test_cornell_split_shows_the_grey_box_and_occlusion_in_its_corners(xvfb_display, viewer_child, scene):
    capture_alone(viewer_child, xvfb_display, scene, "cornell")
    split = rgb(scene / "reports" / "p5" / "p5_ssao_cornell.png")
    off, on = split[:, :W], split[:, W:]
    mask = box_mask()
    assert mask.sum() > 0.5 * W * H
    # The capture's grey albedo (200, 200, 200), not the viewer's white one.
    assert off[mask].mean() == pytest.approx(200, abs=2)
    for corner in BACK_CORNERS:
        window = corner_window(corner, mask)
        assert window.sum() >= 6, corner
        darkening = off[window].mean() - on[window].mean()
        assert darkening > 2, (corner, darkening)


def test_ssgi_cornell_rays_hit_the_box(xvfb_display, viewer_child, scene):
    capture_alone(viewer_child, xvfb_display, scene, "ssgi-cornell")
    ssgi = json.loads((scene / "reports" / "p5" / "p5_meta.json").read_text())["ssgi"]
    # Every pixel of this view shows the box or the sphere, so most rays
    # starting on it end on it.
    assert ssgi["miss_ratio"] < 0.5, ssgi
    assert ssgi["avg_steps"] > 0, ssgi


SSR_FILES = ("p5_ssr_glossy_spheres.png", "p5_ssr_glossy_reference.png", "p5_ssr_glossy_lit.png",
             "p5_ssr_glossy_spec.png", "p5_ssr_glossy_final.png")


def test_first_ssr_glossy_capture_traces_its_own_scene(xvfb_display, viewer_child, scene):
    child = start_small(viewer_child, xvfb_display, scene)
    runs = []
    for _ in range(2):
        seen = []
        run_word(child, "ssr-glossy", "p5_meta.json", seen)
        metrics = next(line for line in seen if line.startswith("[P5.3] SSR metrics -> "))
        images = {name: rgb(scene / "reports" / "p5" / name) for name in SSR_FILES}
        runs.append((metrics, images))
    err = quit_child(child)
    assert "failed:" not in err, err
    (first_metrics, first), (second_metrics, second) = runs
    hit_rate = float(re.search(r"hit_rate ([0-9.]+)", first_metrics).group(1))
    assert hit_rate > 0, first_metrics
    worst = {name: int(np.abs(first[name] - second[name]).max()) for name in SSR_FILES}
    assert max(worst.values()) <= 1, worst
    assert first_metrics == second_metrics


# Each capture's images and the report sections holding its figures.
CAPTURE_OUTPUT = {
    "ssgi-cornell": (("p5_ssgi_cornell.png",), ("ssgi", "ssgi_bounce")),
    "ssr-glossy": (SSR_FILES, ("ssr",)),
}


def capture_result(folder, word):
    """A capture's images and figures (timings left out: they vary; so is
    the thickness pair, which the thickness capture writes)."""
    files, sections = CAPTURE_OUTPUT[word]
    reports = folder / "reports" / "p5"
    meta = json.loads((reports / "p5_meta.json").read_text())
    figures = {name: {k: v for k, v in meta[name].items() if k not in ("perf_ms", "thickness_ablation")}
               for name in sections}
    return {name: rgb(reports / name) for name in files}, figures


def type_line(child, line, seen):
    """Types a viewer command or runs a capture word and waits for its end."""
    if line.startswith(":gi ssr on"):
        child.type(line + "\n")
        wait_stdout(child, "Enabled SSR", seen)
    else:
        run_word(child, line, "p5_meta.json", seen)


# Before the capture: another capture, or the user's reflections switched on.
@pytest.mark.parametrize("before, word", [
    ("ssr-glossy", "ssgi-cornell"),
    ("ssr-thickness", "ssr-glossy"),
    (":gi ssr on", "ssgi-cornell"),
    (":gi ssr on", "ssr-glossy"),
])
def test_a_capture_does_not_depend_on_what_ran_before_and_gives_the_view_back(xvfb_display, viewer_child, scene,
                                                                              before, word):
    alone = scene / "alone"
    shutil.copytree(scene / "assets", alone / "assets")
    shutil.copy(scene / "tri.obj", alone / "tri.obj")
    capture_alone(viewer_child, xvfb_display, alone, word)

    child = start_small(viewer_child, xvfb_display, scene)
    seen = []
    if before.startswith(":"):
        type_line(child, before, seen)
    child.type(":viz lit\n:snapshot before.png\n")
    wait_stdout(child, "Saved snapshot to before.png", seen)
    if not before.startswith(":"):
        type_line(child, before, seen)
    type_line(child, word, seen)
    child.type(":snapshot after.png\n")
    wait_stdout(child, "Saved snapshot to after.png", seen)
    err = quit_child(child)
    assert "failed:" not in err, err

    assert np.abs(rgb(scene / "before.png") - rgb(scene / "after.png")).max() <= 1
    images, figures = capture_result(scene, word)
    images_alone, figures_alone = capture_result(alone, word)
    worst = {name: int(np.abs(images[name] - images_alone[name]).max()) for name in images}
    assert max(worst.values()) <= 1, worst
    assert figures == figures_alone


# The default SSR scene preset: nine spheres across the image, their centres
# at 63 % of its height, radius 11 % of the height.
SPHERES = [(0.15 + 0.0875 * i, 0.63, 0.11) for i in range(9)]


def disc(cx, cy, r):
    rows, cols = np.mgrid[0:H, 0:W]
    d2 = ((cols + 0.5 - cx) / r) ** 2 + ((rows + 0.5 - cy) / r) ** 2
    return d2 <= 1


def sphere_pixels(image):
    """Pixels that are neither sky nor floor: both are flat along image rows
    (the floor's texture follows the row), so each row's background is read
    at the left edge, where no sphere reaches."""
    background = image[:, :3].mean(axis=1)
    return np.abs(image - background[:, None, :]).max(axis=2) > 10


def band_mask(fx, fy, fr):
    """The pixels of a sphere's stripe band: a strip a third of the radius
    below its centre, inside its disc."""
    cx, cy, r = fx * W, fy * H, max(fr * H, 1.0)
    yb, hh = min(cy + 0.35 * r, H - 1), max(0.12 * r, 2.0)
    y0, y1 = max(int(np.floor(yb - hh)), 0), min(int(np.ceil(yb + hh)), H - 1)
    x0, x1 = max(int(np.floor(cx - 0.6 * r)), 0), min(int(np.ceil(cx + 0.6 * r)), W - 1)
    box = np.zeros((H, W), bool)
    box[y0:y1, x0:x1] = True
    return box & disc(cx, cy, r)


def stripe_contrast(image, spheres):
    """The per-sphere contrast in each band, made non-increasing (the
    report's stripe analysis)."""
    lum = srgb_to_linear(image) @ np.array([0.2126, 0.7152, 0.0722])
    out = []
    for sphere in spheres:
        band = lum[band_mask(*sphere)]
        lo, hi = band.min(), band.max()
        out.append(max(0.0, (hi - lo) / max(hi + lo, 1e-4)) if hi > 0 and lo < hi else 0.0)
    for i in range(1, len(out)):
        out[i] = min(out[i], out[i - 1])
    return out


def test_ssr_glossy_draws_the_spheres_where_it_measures_them(xvfb_display, viewer_child, scene):
    capture_alone(viewer_child, xvfb_display, scene, "ssr-glossy")
    reports = scene / "reports" / "p5"
    reference = rgb(reports / "p5_ssr_glossy_reference.png")
    spheres = sphere_pixels(reference)
    union = np.zeros((H, W), bool)
    for fx, fy, fr in SPHERES:
        mask = disc(fx * W, fy * H, fr * H)
        union |= mask
        assert spheres[mask].mean() >= 0.8, (fx, spheres[mask].mean())
        assert spheres[band_mask(fx, fy, fr)].mean() >= 0.9, fx
    # Nothing of them outside the discs (an off-centre ball's outline is a
    # little longer than its disc).
    near = np.zeros((H, W), bool)
    for fx, fy, fr in SPHERES:
        near |= disc(fx * W, fy * H, fr * H * 1.3)
    assert spheres[~near].mean() < 0.02
    # The floor starts on row 63 %: below it, beside the spheres, the floor's
    # texture rows, with the bright stripe at 68 %.
    lum = reference[:, :3].mean(axis=(1, 2))
    stripe_row = int(0.68 * H)
    assert lum[stripe_row] > 3 * lum[int(0.9 * H)]
    assert lum[int(0.5 * H)] > lum[int(0.65 * H)]  # sky above the floor's far edge

    meta = json.loads((reports / "p5_meta.json").read_text())["ssr"]
    ssr = rgb(reports / "p5_ssr_glossy_spheres.png")
    assert meta["stripe_contrast_reference"] == pytest.approx(stripe_contrast(reference, SPHERES), abs=1e-4)
    assert meta["stripe_contrast"] == pytest.approx(stripe_contrast(ssr, SPHERES), abs=1e-4)
    assert meta["hit_rate"] > 0.1, meta
    assert meta["status"] == "FAIL: thickness_ablation_not_improved"  # no thickness capture ran
