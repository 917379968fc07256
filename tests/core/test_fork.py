"""Processes forked after the parent used the GPU: GPU work in such a child
raises RuntimeError naming the cause and the "spawn" remedy instead of
waiting for ever on the parent's device, whose driver threads the child does
not have. A child that only exits, a pool whose workers do no GPU work, a
child forked before any GPU use and "spawn" workers behave as before. Each
case runs in its own interpreter under a timeout, so a hang fails."""

import os
import signal
import subprocess
import sys
import textwrap

import pytest

TIMEOUT = 120

PRELUDE = """
import multiprocessing, os, sys
import mervane

def outcome(work):
    try:
        work()
        return "ok"
    except RuntimeError as e:
        text = str(e)
        return "refused" if "forked" in text and "'spawn'" in text else "RuntimeError: " + text

def in_child(work):
    # The outcome of `work` in a child made by fork(), through a pipe.
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(r)
        os.write(w, outcome(work).encode())
        os._exit(0)
    os.close(w)
    text = os.read(r, 4096).decode()
    os.waitpid(pid, 0)
    return text

def pattern(i=0):
    return outcome(lambda: mervane.render_debug_pattern_frame(16, 16))
"""

CASES = {
    "pool workers rendering after the parent rendered": (
        """
        mervane.render_debug_pattern_frame(8, 8)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            print(pool.map(pattern, range(4)))
        """,
        "['refused', 'refused', 'refused', 'refused']",
    ),
    "objects made by the parent": (
        """
        session = mervane.Session()
        scene = mervane.Scene(16, 16, grid=4)
        frame = mervane.render_debug_pattern_frame(8, 8)
        spike = mervane.TerrainSpike(32, 32)
        scene.render_rgba()
        print(in_child(scene.render_rgba), in_child(lambda: frame.save(sys.argv[1] + "/f.png")),
              in_child(lambda: spike.render_png(sys.argv[1] + "/s.png")),
              in_child(lambda: mervane.TerrainRenderer(session)), in_child(lambda: mervane.TerrainSpike(16, 16)))
        print(sorted(os.listdir(sys.argv[1])))
        """,
        "refused refused refused refused refused\n[]",
    ),
    "children doing no GPU work": (
        """
        mervane.render_debug_pattern_frame(8, 8)
        with multiprocessing.get_context("fork").Pool(2) as pool:
            print(pool.map(abs, [-1, -2, -3]))
        print(in_child(lambda: None))
        print(mervane.render_debug_pattern_frame(4, 4).to_numpy().shape)  # the parent renders on
        """,
        "[1, 2, 3]\nok\n(4, 4, 4)",
    ),
    "a child forked before any GPU use": (
        """
        print(in_child(lambda: mervane.render_debug_pattern_frame(8, 8)))
        print(pattern())
        """,
        "ok\nok",
    ),
    "spawn workers after the parent rendered": (
        """
        if __name__ == "__main__":
            mervane.render_debug_pattern_frame(8, 8)
            with multiprocessing.get_context("spawn").Pool(1) as pool:
                print(pool.map(pattern, range(2)))
        """,
        "['ok', 'ok']",
    ),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_gpu_use_after_fork(case, tmp_path):
    code, expected = CASES[case]
    script = tmp_path / "snippet.py"
    script.write_text(PRELUDE + textwrap.dedent(code))
    out = tmp_path / "out"
    out.mkdir()
    env = dict(os.environ, MERVANE_BACKENDS="vulkan")
    # A session of its own, so that a timeout ends the forked children too.
    proc = subprocess.Popen([sys.executable, str(script), str(out)], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        stdout, stderr = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        pytest.fail(f"{case}: no answer within {TIMEOUT} s (a child waits for ever)")
    assert proc.returncode == 0, stderr[-2000:]
    assert stdout.strip() == expected, stderr[-2000:]
