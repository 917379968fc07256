"""Typed viewer commands: the grammars' messages on standard output and the
handler's debug line of every command on standard error."""

import os
import stat

OPEN = "from mervane import _mervane as m\n"


def test_typed_lines_print_messages_and_reach_the_handler(xvfb_display, viewer_child, tmp_path):
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='grammar test')\n", xvfb_display,
                         cwd=tmp_path)
    child.wait_for_window("grammar test")
    child.type(":gi ssao off\n"
               ":ssao-radius 1e-5\n"
               ":snapshot Shot.png 640x480\n"
               ":OBJ Model.OBJ\n"
               ":ssao-radius abc\n"
               ":gi hbao on\n"
               ":viz gi x\n"
               ":sky\n"
               "hello\n"
               "quit\n")
    code, out, err = child.finish()
    assert code == 0, err
    lines = out.splitlines()
    lines.remove("[viewer] lit compute WGSL version 2 compiled")  # once, when the viewer is built
    # The snapshot is served by the next frame and the executor answers on
    # the loop's thread, between the reader's messages.
    lines.remove("Saved snapshot to Shot.png")
    lines.remove("Disabled SSAO")
    assert (tmp_path / "Shot.png").is_file()
    assert lines[:5] == [
        "Usage: :ssao-radius <float>",
        "Unknown effect 'hbao'",
        "Unknown :viz gi mode 'x', expected one of none|composite|ao|ssgi|ssr",
        "Usage: :sky <off|on|preetham|hosek-wilkie>",
        "Commands:",
    ]
    assert lines[-1] == "  :quit" and len(lines) == 4 + 17
    processed = [line.split("[IPC] Processing command: ", 1)[1]
                 for line in err.splitlines() if "[IPC] Processing command: " in line]
    assert processed == [
        'GiToggle("ssao", false)',
        "SetSsaoRadius(1e-5)",
        'SnapshotWithSize { path: "Shot.png", width: Some(640), height: Some(480) }',
        'LoadObj("Model.OBJ")',
    ]


def test_gi_and_ipc_commands_print_their_lines(xvfb_display, viewer_child, tmp_path):
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='gi commands',"
                         " initial_commands=[':fovx 30', ':size 800 600', ':fov 500'])\n",
                         xvfb_display, cwd=tmp_path)
    child.wait_for_window("gi commands")
    child.type(":gi-seed\n"
               ":ssr-max-steps 0\n"
               ":ssr-thickness -1\n"
               ":gi ssr on\n"
               ":ao-weight 0.25\n"
               ":ao-weight\n"
               ":ssao-directions 3\n"
               ":ssao-directions\n"
               ":gi status\n"
               ":gi-seed 4294967295\n"
               ":gi-seed\n"
               "quit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert "Failed" not in err and "device error" not in err, err
    lines = out.splitlines()
    lines.remove("[viewer] lit compute WGSL version 2 compiled")  # once, when the viewer is built
    assert lines == [
        "FOV set to 30.0\u00b0",  # the start-up grammar reads ":fovx" as ":fov"
        "Requested size 800x600 (resize via window manager)",
        "FOV set to 179.0\u00b0",
        "gi-seed = <unset>",
        "[SSR] max steps set to 1",
        "[SSR] thickness set to 0.000",
        "[SSR] enable=true, max_steps=1, thickness=0.000",
        "Enabled SSR",
        "ao-weight = 0.250000",
        # SSAO does not exist yet: the default block answers.
        "ssao-directions = 4",
        "GI: ssao=off radius=0.500000 intensity=1.500000",
        "GI: ssgi=<unavailable>",
        "GI: ssr=on max_steps=1 thickness=0.000000",
        "GI: weights ao=0.250000 ssgi=1.000000 ssr=1.000000",
        "GI seed set to 4294967295",
        "gi-seed = 4294967295",
    ]


def test_snapshot_to_a_fifo_without_a_reader_fails_and_the_viewer_goes_on(xvfb_display, viewer_child, tmp_path):
    """The snapshot writer does not wait for a reader of a FIFO: the failure
    line comes at once and the next snapshot is saved."""
    os.mkfifo(tmp_path / "pipe.png")
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='fifo test')\n", xvfb_display,
                         cwd=tmp_path)
    child.wait_for_window("fifo test")
    child.collect_stderr()
    child.type(":snapshot pipe.png\n")
    child.wait_for_stderr(lambda lines: "Snapshot failed: failed to write PNG" in lines)
    child.type(":snapshot after.png\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert "Saved snapshot to after.png" in out.splitlines()
    assert "Saved snapshot to pipe.png" not in out
    assert (tmp_path / "after.png").is_file()
    assert stat.S_ISFIFO(os.stat(tmp_path / "pipe.png").st_mode)


def test_typed_counts_and_densities_beyond_their_bounds_are_refused(xvfb_display, viewer_child):
    """Loop counts and the fog density typed beyond their bounds are refused
    on standard error and the stored value, the one the queries report, stays
    the last one accepted."""
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='bounds test')\n", xvfb_display)
    child.type(":gi ssao on\n"
               ":ssao-directions 1000000000\n"
               ":ssao-samples 1000\n"
               ":ssao-samples\n"
               ":fog-density 1e5\n"
               ":fog-steps 4294967295\n"
               "quit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert "ssao-samples = 16" in out.splitlines()
    refusals = [line for line in err.splitlines() if "must be at most" in line]
    assert refusals == [
        "ssao-directions must be at most 64, got 1000000000",
        "ssao-samples: SSAO samples must be at most 256, got 1000",
        "fog-density must be at most 1000, got 100000.0",
        "fog-steps must be at most 1024, got 4294967295",
    ]


# A quad facing the default orbit camera, with the sky around it.
QUAD_OBJ = "v -2 -2 0\nv 2 -2 0\nv 2 2 0\nv -2 2 0\nvn 0 0 1\nf 1//1 2//1 3//1\nf 1//1 3//1 4//1\n"
# Typed numbers not finite as 32-bit floats (a GI table row, line keywords,
# ibl sub-commands) and the usage line each prints.
NOT_FINITE = [
    (":sky-ground nan", "Usage: :sky-ground <f>"),
    (":lit-ibl inf", "Usage: :lit-ibl <float>"),
    (":ssr-thickness NaN", "Usage: :ssr-thickness <float>"),
    (":ibl rotate nan", "Usage: :ibl rotate <deg>"),
    (":ibl intensity inf", "Usage: :ibl intensity <f>"),
    (":ao-weight -inf", "Usage: :ao-weight <float 0..1>"),
    (":fog-density 1e39", "Usage: :fog-density <f>"),
]
# Finite IBL intensities above the cap of IBL.intensity, refused by the viewer.
OVER_CAP = [(":ibl intensity 20000", "IblIntensity(20000.0)"), (":lit-ibl 1e5", "SetLitIbl(100000.0)")]
QUERIES = [":ssr-thickness", ":ao-weight", ":gi status"]


def lines_until(stream, last):
    """The lines of `stream` up to and including the line `last`."""
    lines = []
    while not lines or lines[-1] != last:
        line = stream.readline().decode()
        assert line, "stream ended before " + repr(last) + " after " + repr(lines)
        lines.append(line.rstrip("\n"))
    return lines


def test_numbers_not_finite_as_f32_are_refused_and_change_nothing(xvfb_display, viewer_child, tmp_path):
    """Numbers that are not finite as 32-bit floats never reach the viewer: a
    typed line prints its command's usage, a start-up string is dropped. IBL
    intensities above the cap are refused by the viewer. The settings the
    queries report and the frame drawn are the same before and after."""
    from image_support import rgb

    (tmp_path / "quad.obj").write_text(QUAD_OBJ)
    child = viewer_child(OPEN + "m.open_viewer(width=96, height=64, title='finite test', obj_path='quad.obj',"
                         " initial_commands=[':fov nan', ':lit-rough inf', ':size 640 1e39', ':viz lit'])\n",
                         xvfb_display, cwd=tmp_path)
    child.collect_stderr()
    child.type("".join(q + "\n" for q in QUERIES) + ":snapshot before.png\n")
    before = lines_until(child.proc.stdout, "Saved snapshot to before.png")
    child.type("".join(line + "\n" for line, _ in NOT_FINITE + OVER_CAP))
    child.type("".join(q + "\n" for q in QUERIES) + ":snapshot after.png\n")
    after = lines_until(child.proc.stdout, "Saved snapshot to after.png")
    child.type("quit\n")
    code, _, err = child.finish()
    assert code == 0, err

    usage = [line for line in after if line.startswith("Usage: ")]
    assert usage == [message for _, message in NOT_FINITE]
    answers = [line for line in before if line.startswith(("ssr-", "ao-", "GI: "))]
    assert len(answers) == 6
    assert [line for line in after if line.startswith(("ssr-", "ao-", "GI: "))] == answers
    assert not any(line.startswith(("IBL intensity", "FOV", "Requested size")) for line in before + after)
    assert [line for line in err.splitlines() if "must be at most" in line] == [
        "IBL intensity must be at most 10000, got 20000.0",
        "IBL intensity must be at most 10000, got 100000.0",
    ]
    processed = [line.split("[IPC] Processing command: ", 1)[1]
                 for line in err.splitlines() if "[IPC] Processing command: " in line]
    queries = ["QuerySsrThickness", "QueryGiAoWeight", "GiStatus"]
    assert processed == [*queries, 'Snapshot(Some("before.png"))',
                         *[command for _, command in OVER_CAP], *queries, 'Snapshot(Some("after.png"))'], processed
    first, second = rgb(tmp_path / "before.png"), rgb(tmp_path / "after.png")
    assert len({tuple(p) for p in first.reshape(-1, 3)}) > 2  # the quad and the sky show
    assert (first == second).all()
