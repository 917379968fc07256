"""Typed OIT commands: the switch and the mode query answer on standard
output; a plain viewer (no terrain scene) prints no terrain-scene line."""

OPEN = "from mervane import _mervane as m\n"


def test_typed_oit_lines_switch_and_report_the_mode(xvfb_display, viewer_child, tmp_path):
    child = viewer_child(OPEN + "m.open_viewer(width=64, height=64, title='oit commands')\n", xvfb_display,
                         cwd=tmp_path)
    child.wait_for_window("oit commands")
    child.type(":oit\n"
               ":oit weighted\n"
               ":oit\n"
               ":oit standard\n"
               "oit DualSource\n"
               ":oit on\n"
               "quit\n")
    code, out, err = child.finish()
    assert code == 0, err
    assert "[terrain_scene]" not in out
    assert [line for line in out.splitlines() if line.startswith("[oit]")] == [
        "[oit] enabled=false mode=auto",
        "[oit] enabled=true mode=weighted",
        "[oit] enabled=true mode=weighted",
        "[oit] enabled=false mode=standard",
        "[oit] enabled=true mode=dual_source",
        "[oit] enabled=true mode=auto",
    ]
