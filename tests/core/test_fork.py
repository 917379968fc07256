"""Processes forked after the parent used the GPU: GPU work in such a child
raises RuntimeError naming the cause and the "spawn" remedy instead of
waiting for ever on the parent's device, whose driver threads the child does
not have, and such a child ends with its exit status however it exits. A
child that only exits, a pool whose workers do no GPU work, a child forked
before any GPU use and "spawn" workers behave as before. Each case runs in its
own interpreter under a timeout, so a hang fails."""

import sys
import textwrap

import pytest
from child_process import run_in_session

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

def scene_task(i=0):
    return outcome(lambda: mervane.Scene(16, 16).render_rgba())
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
    "a pool worker making and rendering Scenes after the parent rendered one": (
        """
        mervane.Scene(16, 16).render_rgba()
        with multiprocessing.get_context("fork").Pool(1) as pool:
            print(pool.map(scene_task, range(3)))
        """,
        "['refused', 'refused', 'refused']",
    ),
    "Scenes made one after another in a child after the parent rendered one": (
        """
        mervane.Scene(16, 16).render_rgba()
        print(in_child(lambda: [mervane.Scene(16, 16) for _ in range(3)]))
        """,
        "refused",
    ),
    "objects made by the parent": (
        """
        session = mervane.Session()
        scene = mervane.Scene(16, 16, grid=4)
        frame = mervane.render_debug_pattern_frame(8, 8)
        spike = mervane.TerrainSpike(32, 32)
        scene.add_text_mesh("A", open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "rb").read())
        scene.render_rgba()
        print(in_child(scene.render_rgba), in_child(lambda: frame.save(sys.argv[1] + "/f.png")),
              in_child(lambda: spike.render_png(sys.argv[1] + "/s.png")),
              in_child(lambda: mervane.TerrainRenderer(session)), in_child(lambda: mervane.TerrainSpike(16, 16)),
              in_child(scene.clear_text_meshes))
        print(sorted(os.listdir(sys.argv[1])))
        """,
        "refused refused refused refused refused refused\n[]",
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


def run_script(case, code, tmp_path):
    """The standard output of PRELUDE + `code` run with the folder `out` as
    its argument; fails the test on a non-zero status or a timeout."""
    script = tmp_path / "snippet.py"
    script.write_text(PRELUDE + textwrap.dedent(code))
    out = tmp_path / "out"
    out.mkdir()
    stdout, stderr = run_in_session([sys.executable, str(script), str(out)], TIMEOUT,
                                    f"{case}: no answer within {TIMEOUT} s (a child waits for ever)")
    return stdout.strip(), stderr


@pytest.mark.parametrize("case", sorted(CASES))
def test_gpu_use_after_fork(case, tmp_path):
    code, expected = CASES[case]
    stdout, stderr = run_script(case, code, tmp_path)
    assert stdout == expected, stderr[-2000:]


# What the parent holds or does when it forks.
PARENTS = {
    "holding a TerrainSpike": """
        sp = mervane.TerrainSpike(32, 32)
        sp.render_png(sys.argv[1] + "/p.png")
        def stop():
            pass
        """,
    "rendering from a thread": """
        import threading
        sc = mervane.Scene(32, 32)
        sp = mervane.TerrainSpike(32, 32)
        done = threading.Event()
        started = threading.Event()
        def draw():
            while not done.is_set():
                sc.render_rgba()
                sp.render_png(sys.argv[1] + "/p.png")
                started.set()
        worker = threading.Thread(target=draw)
        worker.start()
        started.wait()
        def stop():
            done.set()
            worker.join()
        """,
}

# How a child ends, and the status it should end with.
ENDINGS = {
    "sys.exit(3)": ("sys.exit(3)", 3),
    "sys.exit(0)": ("sys.exit(0)", 0),
    "raises": ("raise KeyError('child')", 1),
    "falls off the end": ("pass", 0),
    "del sp": ("del sp", 0),
    "os._exit(3)": ("os._exit(3)", 3),
}


@pytest.mark.parametrize("ending", sorted(ENDINGS))
@pytest.mark.parametrize("parent", sorted(PARENTS))
def test_forked_child_exit_status(parent, ending, tmp_path):
    # Each child ends at the bottom of the program while the parent's GPU
    # objects are alive (and, with the thread, its driver busy).
    end, status = ENDINGS[ending]
    code = textwrap.dedent(PARENTS[parent]) + textwrap.dedent(f"""
        statuses = []
        for _ in range(4):
            pid = os.fork()
            if pid == 0:
                break
            statuses.append(os.waitstatus_to_exitcode(os.waitpid(pid, 0)[1]))
        if pid == 0:
            {end}
        else:
            stop()
            print(statuses)
        """)
    stdout, stderr = run_script(f"{parent}, {ending}", code, tmp_path)
    assert stdout == str([status] * 4), stderr[-2000:]
