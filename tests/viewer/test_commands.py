"""Typed viewer commands: the grammars' messages on standard output and the
handler's debug line of every command on standard error."""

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
    # The snapshot is served by the next frame, between the other messages.
    lines.remove("Saved snapshot to Shot.png")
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
