"""Queue writes: every queue write and submission goes through
src/gpu/queue_write.cpp, and none is made in a child forked after GPU use.

A write made directly with wgpuQueueWriteBuffer/-Texture is not counted, so a
loop of such calls with no frame in between keeps every staged copy; a direct
wgpuQueueSubmit leaves the count of what is staged too high, and a queue handle
not made by gpu::device_queue is counted apart from its device. The source scan
fails naming the file and line of any such call outside that one file.
"""

import ast
import re
import sys
import textwrap

import pytest
from child_process import run_in_session
from source_scan import CPP_SUFFIXES, ROOT, cpp_matches, uses

HOME = ROOT / "src" / "gpu" / "queue_write.cpp"
# Any use of the names, not only a call: a function pointer taken to one, or
# the native library's other submissions (wgpuQueueSubmitForIndex).
CALL = re.compile(r"\bwgpu(QueueWriteBuffer|QueueWriteTexture|QueueSubmit\w*|DeviceGetQueue)\b")


def direct_calls(text):
    """(line, name) of every use outside comments."""
    return cpp_matches(text, CALL)


@pytest.mark.parametrize(
    "source, expected",
    [
        ("  wgpuQueueWriteBuffer(q, b, 0, &u, sizeof u);", [(1, "wgpuQueueWriteBuffer")]),
        ("x();\n  wgpuQueueSubmit (q, 0, nullptr);", [(2, "wgpuQueueSubmit")]),
        ("// never wgpuQueueSubmit(queue, ...)", []),
        ("/* wgpuQueueWriteTexture(q,\n ...) */ gpu::write_texture(q);", []),
        ("gpu::write_buffer(q, b, 0, d, n);", []),
        ("gpu::Queue q(wgpuDeviceGetQueue(device));", [(1, "wgpuDeviceGetQueue")]),
        ("auto index = wgpuQueueSubmitForIndex(q, 1, &cb);", [(1, "wgpuQueueSubmitForIndex")]),
        ("auto* write = &wgpuQueueWriteBuffer;", [(1, "wgpuQueueWriteBuffer")]),
    ],
)
def test_scanner_finds_calls_not_comments(source, expected):
    assert list(direct_calls(source)) == expected


def test_no_direct_queue_write_or_submit_outside_its_home():
    assert HOME.is_file()
    trees = [ROOT / "src", ROOT / "tests" / "cpp", ROOT / "bench"]
    found = uses(trees, CPP_SUFFIXES, direct_calls, skip={HOME})
    assert not found, "direct queue calls; use gpu::device_queue/write_buffer/write_texture/submit_commands:\n" + "\n".join(found)


# Children forked while the parent draws on a thread call setters that write
# uniform blocks, then exit with status 7. The writes are refused in the child
# (the parent's driver threads, and any lock they held at the fork, are not
# there), and every child ends with its status.
FORKED_SETTERS = textwrap.dedent("""
    import sys, threading
    sys.path.insert(0, sys.argv[2])
    import mervane
    from forked_child import run_forked

    scene = mervane.Scene(32, 32)
    scene.enable_reflections()
    scene.enable_cloud_shadows()
    scene.enable_clouds()
    scene.set_ssao_enabled(True)
    scene.render_rgba()
    spike = mervane.TerrainSpike(16, 16, grid=2)
    renderer = mervane.TerrainRenderer(mervane.Session())
    busy = mervane.Scene(32, 32)
    stop = threading.Event()

    def draw():
        while not stop.is_set():
            busy.render_rgba()

    SETTERS = {
        "Scene.set_camera_look_at": lambda: scene.set_camera_look_at(
            (1.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0),
        "Scene.set_overlay_alpha": lambda: scene.set_overlay_alpha(0.5),
        "Scene.set_reflection_intensity": lambda: scene.set_reflection_intensity(0.5),
        "Scene.set_cloud_density": lambda: scene.set_cloud_density(0.5),
        "Scene.set_ssao_parameters": lambda: scene.set_ssao_parameters(0.5, 1.0, 0.025),
        "TerrainSpike.set_camera_look_at": lambda: spike.set_camera_look_at(
            (3.0, 2.0, 3.0), (0.0, 0.0, 0.0), (0.0, 1.0, 0.0), 45.0, 0.1, 100.0),
        "TerrainSpike.set_lod_morph": lambda: spike.set_lod_morph(0.5, 2.0),
        "TerrainRenderer.set_lights": lambda: renderer.set_lights([{"type": "directional"}]),
    }

    def outcome(call):
        try:
            call()
            return "ok"
        except RuntimeError as e:
            return "refused" if "forked" in str(e) and "'spawn'" in str(e) else "RuntimeError: " + str(e)

    thread = threading.Thread(target=draw)
    thread.start()
    ends = []
    for _ in range(int(sys.argv[1])):
        text, ending = run_forked(lambda: repr({name: outcome(call) for name, call in SETTERS.items()}),
                                  lambda: sys.exit(7))
        ends.append((ending, text))
    stop.set()
    thread.join()
    for end in ends:
        print(repr(end))
""")


def test_children_forked_while_the_parent_draws_refuse_setter_writes_and_exit():
    children = 40
    stdout, _ = run_in_session([sys.executable, "-c", FORKED_SETTERS, str(children), str(ROOT / "tests")], 900,
                               "the parent of the forked children timed out")
    ends = [ast.literal_eval(line) for line in stdout.splitlines()]
    assert len(ends) == children
    statuses = [status for status, _ in ends]
    assert statuses == [7] * children, f"exit statuses of the children: {statuses}"
    for _, text in ends:
        outcomes = ast.literal_eval(text)
        assert outcomes == dict.fromkeys(outcomes, "refused"), outcomes
