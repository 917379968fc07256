"""open_viewer / open_terrain_viewer: argument checks and the failures of the
run, each in a child process without a display."""

import textwrap

import pytest

import mervane

HEADER = "import threading\nimport mervane\nfrom mervane import _mervane as m\n"


def outcome(call):
    return f"""
try:
    {call}
    print("returned")
except BaseException as e:
    print(type(e).__name__ + ": " + str(e))
"""


@pytest.mark.parametrize("kwargs, expected", [
    ("width=None", "TypeError: argument 'width': "),
    ("height=-1", "OverflowError: "),
    ("width=2**32", "OverflowError: out of range integral type conversion attempted"),
    ("vsync=1", "TypeError: argument 'vsync': "),
    ("fov_deg='45'", "TypeError: argument 'fov_deg': "),
    ("initial_commands=':quit'", "TypeError: argument 'initial_commands': Can't extract `str` to `Vec`"),
    ("initial_commands=[1]", "TypeError: argument 'initial_commands': "),
    ("obj_path='a.obj', gltf_path='b.gltf', snapshot_width=5",
     "ValueError: obj_path and gltf_path are mutually exclusive; provide at most one"),
    ("snapshot_width=640", "ValueError: snapshot_width and snapshot_height must be provided together"),
    ("snapshot_width=0, snapshot_height=480",
     "ValueError: snapshot_width and snapshot_height, if provided, must be positive"),
])
def test_argument_errors_come_before_the_run(run_child, kwargs, expected):
    """A refused argument raises its error and leaves the event loop unused:
    the next call still reaches the window system."""
    code = HEADER + outcome(f"m.open_viewer({kwargs})") + outcome("m.open_viewer()")
    lines = run_child(code).stdout.splitlines()
    assert lines[0].startswith(expected), lines
    assert lines[1].startswith("RuntimeError: Viewer error: cannot start the window system: "), lines


def test_without_display_first_call_fails_then_the_loop_is_spent(run_child):
    """The first call reports the window system's failure; later calls, of
    either entry function, report that the loop can be created only once."""
    code = HEADER + outcome("m.open_viewer(initial_commands=[])") + outcome("m.open_terrain_viewer(None)") \
        + outcome("m.open_viewer()")
    assert run_child(code).stdout.splitlines() == [
        "RuntimeError: Viewer error: cannot start the window system: "
        "X11: The DISPLAY environment variable is missing",
        "RuntimeError: Terrain viewer error: the viewer's event loop can only be created once per process",
        "RuntimeError: Viewer error: the viewer's event loop can only be created once per process",
    ]


def test_first_call_off_the_main_thread_panics_and_spends_the_loop(run_child):
    code = HEADER + textwrap.dedent("""
        def worker():
            try:
                m.open_viewer()
            except mervane.PanicException as e:
                print("PanicException: " + str(e))
        t = threading.Thread(target=worker)
        t.start()
        t.join()
    """) + outcome("m.open_viewer()")
    assert run_child(code).stdout.splitlines() == [
        "PanicException: the viewer's event loop must be created on the main thread",
        "RuntimeError: Viewer error: the viewer's event loop can only be created once per process",
    ]


def test_text_signatures():
    assert mervane._mervane.open_viewer.__text_signature__ == (
        "(width=1024, height=768, title=..., vsync=True, fov_deg=45.0, znear=0.1, zfar=1000.0, obj_path=None, "
        "gltf_path=None, snapshot_path=None, snapshot_width=None, snapshot_height=None, initial_commands=None)")
    terrain = mervane._mervane.open_terrain_viewer
    assert terrain.__text_signature__ == (
        "(cfg, width=1024, height=768, title=..., vsync=True, fov_deg=45.0, znear=0.1, zfar=1000.0, "
        "snapshot_path=None, snapshot_width=None, snapshot_height=None, initial_commands=None)")
    assert terrain.__doc__.startswith("Open an interactive terrain viewer with a preconfigured RendererConfig.\n\n")
