"""The viewer's and the terrain viewer's frame loops level off in resident memory.

Each case runs the viewer in a child process under the session's Xvfb. The
loop draws frames as fast as it can; after a warm-up the test reads the
child's resident set at equal intervals. A frame that leaves anything behind
raises its peak in every interval; the allocator returning and retaking pages
moves it up and down below the peak.
"""

import os
import re
import time

import numpy as np
import pytest

from resident_memory import levels_off

tifffile = pytest.importorskip("tifffile")

# The sanitizers' allocator holds freed blocks back: resident memory grows there.
pytestmark = pytest.mark.no_sanitizer

OPEN = "from mervane import _mervane as m\n"
WARM_UP = 3.0  # seconds after the first frame
INTERVAL = 0.5
INTERVALS = 24

# The bare viewer (sky, composite, fallback), a mesh in the lit view (G-buffer,
# depth pyramid, lit pass), the same with the screen-space effects on (SSAO,
# SSGI, SSR and the GI composite) and the terrain viewer on a 128 x 128 DEM.
CASES = {
    "viewer": "m.open_viewer(width=128, height=96, title='memory test')",
    "mesh_lit": "m.open_viewer(width=128, height=96, title='memory test', obj_path='tri.obj', "
                "initial_commands=[':viz lit'])",
    "mesh_lit_gi": "m.open_viewer(width=128, height=96, title='memory test', obj_path='tri.obj', "
                   "initial_commands=[':viz lit', ':gi ssao on', ':gi ssgi on', ':gi ssr on'])",
    "terrain_viewer": "m.open_terrain_viewer(None, width=128, height=96, title='memory test', "
                      "initial_commands=[':terrain dem.tif'])",
}
FIRST_FRAME = {"viewer": "[viewer-debug] entering render loop (first frame)",
               "mesh_lit": "[viewer-debug] entering render loop (first frame)",
               "mesh_lit_gi": "[viewer-debug] entering render loop (first frame)",
               "terrain_viewer": "[DEBUG main_loop] terrain_viewer path"}  # printed by every terrain frame


# The effects a case measures, listed apart from its commands: the printed GI
# state must show each on, so a misspelt start-up line (which the grammar
# drops without a word) fails the case instead of measuring less.
EFFECTS_ON = {"mesh_lit_gi": ("ssao", "ssgi", "ssr")}


def resident(pid):
    with open("/proc/%d/statm" % pid) as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


@pytest.mark.parametrize("kind", list(CASES))
def test_frame_loop_levels_off(xvfb_display, viewer_child, tmp_path, kind):
    y, x = np.mgrid[0:128, 0:128]
    tifffile.imwrite(tmp_path / "dem.tif", (100 + 40 * np.sin(x / 9.0) * np.cos(y / 13.0) + y).astype(np.float32))
    (tmp_path / "tri.obj").write_text("v -3 -3 0\nv 3 -3 0\nv 0 3 0\nvn 0 0 1\nf 1//1 2//1 3//1\n")
    child = viewer_child(OPEN + CASES[kind] + "\n", xvfb_display, cwd=tmp_path)
    child.collect_stderr()  # the terrain viewer writes a line every frame
    child.wait_for_stderr(lambda lines: any(line.startswith(FIRST_FRAME[kind]) for line in lines))
    time.sleep(WARM_UP)

    samples = [resident(child.proc.pid)]
    for _ in range(INTERVALS):
        time.sleep(INTERVAL)
        assert child.proc.poll() is None
        samples.append(resident(child.proc.pid))
    # The start-up grammar drops a line it cannot read without a word: the
    # printed state shows each named effect on, or the case measured less.
    child.type(":gi status\nquit\n")
    code, out, err = child.finish()
    assert code == 0, err
    for effect in EFFECTS_ON.get(kind, ()):
        assert re.search(r"^GI: %s=on\b" % effect, out, re.M), out

    # The software driver draws these frames in a few milliseconds: an interval
    # holds tens of frames, and a frame that leaves 26 KiB behind raises the
    # peak by more than 256 KiB even at 20 frames a second.
    assert levels_off(samples), (
        "resident MiB every %.1f s: %s" % (INTERVAL, [round(s / 1048576, 1) for s in samples]))
