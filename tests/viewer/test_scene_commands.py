"""The scene command executor driven through standard input under Xvfb:
the exact result and failure lines, in typed order, and the viewer running on
after every failure."""

import struct

import pytest

OPEN = "from mervane import _mervane as m\n"
BUILT = "[viewer] lit compute WGSL version 2 compiled"

FAILURE_PREFIXES = [
    "[P5.1] Cornell split failed: ", "[P5.1] AO grid failed: ", "[P5.1] AO sweep failed: ",
    "[P5.2] SSGI Cornell capture failed: ", "[P5.2] SSGI temporal compare failed: ",
    "[P5.3] SSR glossy capture failed: ", "[P5.3] SSR thickness capture failed: ",
    "[P5.4] GI stack ablation capture failed: ",
]

CAPTURES = [
    ("cornell", "[P5.1] capture: Cornell OFF/ON split queued"),
    ("grid", "[P5.1] capture: AO buffers grid queued"),
    ("sweep", "[P5.1] capture: AO parameter sweep queued"),
    ("ssgi-cornell", "[P5.2] capture: SSGI Cornell split queued"),
    ("ssgi-temporal", "[P5.2] capture: SSGI temporal compare queued"),
    ("ssr-glossy", "[P5.3] capture: SSR glossy spheres queued"),
    ("ssr-thickness", "[P5.3] capture: SSR thickness ablation queued"),
    ("gi-stack", "[P5.4] capture: GI stack ablation queued"),
]


def write_hdr(path, width=8, height=4):
    """A flat-grey Radiance file with flat scanlines."""
    header = f"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {height} +X {width}\n".encode()
    path.write_bytes(header + struct.pack("4B", 128, 128, 128, 129) * (width * height))


def test_scene_commands_print_their_lines_in_order(xvfb_display, viewer_child, tmp_path):
    trimesh = pytest.importorskip("trimesh")
    trimesh.creation.box().export(tmp_path / "Box.OBJ")
    write_hdr(tmp_path / "grey.hdr")
    (tmp_path / "empty.obj").write_text("v 0 0 0\nv 1 0 0\n")
    (tmp_path / "not_hdr.hdr").write_bytes(b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 99999 +X 99999\n")
    typed = [
        (":ibl intensity -1", "IBL intensity: 0.00"),
        (":ibl intensity 1.5", "IBL intensity: 1.50"),
        (":ibl rotate 45", "IBL rotation: 45.0\u00b0"),
        (":ibl off", "IBL disabled"),
        (":ibl on", "IBL enabled (no environment loaded; use :ibl load <path> to load HDR)"),
        (":ibl cache", "IBL cache directory cleared (cache will be disabled on next load)"),
        (":ibl res 8", "IBL base resolution: 8 (will be used on next load)"),
        (":viz gi", "viz-gi = none"),
        (":viz gi ao", None),
        (":viz gi", "viz-gi = ao"),
        (":viz albedo", None),
        (":obj missing.obj", None),
        (":obj empty.obj", None),
        (":gltf missing.gltf", None),
        (":obj Box.OBJ", "Loaded OBJ geometry: Box.OBJ"),
        (":ibl load not_hdr.hdr", None),
        (":ibl load grey.hdr", "Loaded IBL: grey.hdr"),
        (":ibl on", None),  # an environment is loaded: nothing to say
        (":ibl res 1000000", "IBL base resolution: 1000000 (will be used on next load)"),
        (":ibl cache Cache", "IBL cache directory: Cache (will be used on next load)\nIBL cache reconfigured"),
    ] + [(":p5 " + word, line) for word, line in CAPTURES]
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=48, title='scene commands')\n", xvfb_display,
                         cwd=tmp_path)
    child.type("".join(line + "\n" for line, _ in typed))
    (tmp_path / "reports" / "p5").mkdir(parents=True)
    child.type(":snapshot p5_probe\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err

    # The captures' own result lines ("[P5] Wrote ...", "[P5.3] SSR ...", the
    # SSR scene's environment) are left to their tests; the queued lines stay
    # in order.
    lines = [line for line in out.splitlines() if line != BUILT and not line.startswith("[viewer] Uploaded mesh")
             and not (line.startswith("[P5") and not line.endswith(" queued"))
             and line != "[SSR] Updating environment texture"]
    expected = [part for _, line in typed if line for part in line.split("\n")]
    assert lines == expected + ["Saved snapshot to reports/p5/p5_probe.png"]
    errors = err.splitlines()
    assert "Unknown viz mode: albedo" in errors
    assert any(e.startswith("OBJ import failed: IO error: ") for e in errors), err
    assert "Failed to upload OBJ mesh: Mesh is empty (no vertices or indices)" in errors
    assert any(e.startswith("glTF import failed: ") for e in errors), err
    assert any(e.startswith("IBL load failed: failed to load HDR 'not_hdr.hdr': ") for e in errors), err
    refused = [e for e in errors if e.startswith("Failed to reinitialize IBL with new resolution: ")]
    assert refused == ["Failed to reinitialize IBL with new resolution: environment cube size 1000000 exceeds "
                       "the device limit " + refused[0].rsplit(" ", 1)[-1]]
    assert "device error" not in err
    # The queued captures ran after a frame, in queue order, and a failing
    # one does not stop the next: the Cornell split (no assets in this
    # folder) and both SSGI captures on the same scene fail, the other kinds
    # run to the last one.
    failed = [FAILURE_PREFIXES.index(next(p for p in FAILURE_PREFIXES if e.startswith(p)))
              for e in errors if e.startswith(tuple(FAILURE_PREFIXES))]
    assert failed == [0, 3, 4], err
    wrote = [line for line in out.splitlines() if line.startswith("[P5] Wrote reports/p5/p5_")]
    assert wrote[0] == "[P5] Wrote reports/p5/p5_ssao_buffers_grid.png", out
    assert "[P5] Wrote reports/p5/p5_gi_stack_ablation.png" in wrote, out
    PIL_Image = pytest.importorskip("PIL.Image")
    with PIL_Image.open(tmp_path / "reports" / "p5" / "p5_probe.png") as img:
        assert img.size == (64, 48)
