"""Processes forked after the parent used the GPU: GPU work in such a child
raises RuntimeError naming the cause and the "spawn" remedy instead of
waiting for ever on the parent's device, whose driver threads the child does
not have, and such a child ends with its exit status however it exits, also
while the parent's tile loaders are busy on their own threads. CPU work that
spreads over worker threads (the EXR codec's tiles) runs in a child too, and
such a child exits with its status also where no GPU was used. A child that
only exits, a pool whose workers do no GPU work, a child forked before any GPU
use and "spawn" workers behave as before. Each case runs in its own
interpreter under a timeout, so a hang fails. Under the sanitizers, cases
whose parent forks while its other threads may allocate are skipped
(conftest: forks_beside_allocating_threads)."""

import sys
import textwrap

import numpy as np
import pytest
from PIL import Image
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
    "an EXR file written in a child after the parent wrote one": (
        """
        import numpy as np
        image = np.zeros((64, 64, 4), np.float32)
        mervane.numpy_to_exr(sys.argv[1] + "/parent.exr", image)
        print(in_child(lambda: mervane.numpy_to_exr(sys.argv[1] + "/child.exr", image)))
        print(sorted(os.listdir(sys.argv[1])))
        """,
        "ok\n['child.exr', 'parent.exr']",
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


# Cases whose parent forks while its other threads may allocate: the EXR
# codec's jobs run on the process's worker pool, whose workers may still be
# ending theirs when the codec returns. The other parents fork once their
# renders have returned, which start no such pool, and a multiprocessing pool
# forks its workers before it starts its own threads.
FORKS_BESIDE_ALLOCATING_THREADS = {"an EXR file written in a child after the parent wrote one"}


def cases(names, forking_beside_allocating_threads):
    """The sorted `names` as parameters, those in the second set marked
    forks_beside_allocating_threads."""
    assert forking_beside_allocating_threads <= set(names)
    return [pytest.param(name, marks=pytest.mark.forks_beside_allocating_threads)
            if name in forking_beside_allocating_threads else name for name in sorted(names)]


def run_script(case, code, tmp_path, timeout=TIMEOUT):
    """The standard output of PRELUDE + `code` run with the folder `out` as
    its argument; fails the test on a non-zero status or a timeout."""
    script = tmp_path / "snippet.py"
    script.write_text(PRELUDE + textwrap.dedent(code))
    out = tmp_path / "out"
    out.mkdir()
    stdout, stderr = run_in_session([sys.executable, str(script), str(out)], timeout,
                                    f"{case}: no answer within {timeout} s (a child waits for ever)")
    return stdout.strip(), stderr


@pytest.mark.parametrize("case", cases(CASES, FORKS_BESIDE_ALLOCATING_THREADS))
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
    "having written an EXR file": """
        import numpy as np
        sp = np.zeros((64, 64, 4), np.float32)  # no GPU use at all; "del sp" drops the array
        mervane.numpy_to_exr(sys.argv[1] + "/p.exr", sp)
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

# Parents whose other threads may allocate at the fork: the EXR codec's pool
# workers ending their jobs, and the rendering thread with the driver's.
PARENTS_BESIDE_ALLOCATING_THREADS = {"having written an EXR file", "rendering from a thread"}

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
@pytest.mark.parametrize("parent", cases(PARENTS, PARENTS_BESIDE_ALLOCATING_THREADS))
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


# How a child of a parent with busy tile loaders ends, and the status it
# should end with: the loaders are the parent's, so loader calls refuse.
LOADER_ENDINGS = {key: ENDINGS[key] for key in ("sys.exit(3)", "raises", "del sp")} | {
    "a loader call": ("sys.exit(outcome(lambda: sp.enable_async_loader(1, 4096, 4, TEMPLATE)) != 'refused')", 0),
    "a streaming call": ("sys.exit(outcome(lambda: stream(sp)) != 'refused')", 0),
}
# About one child in five hung before the loaders were fork-aware.
LOADER_CHILDREN = 20
# A child that used no CPU for LOADER_CHILD_STILL seconds is blocked; one still
# using CPU is slow (a loaded machine) and is given up to LOADER_CHILD_CAP.
LOADER_CHILD_STILL = 5
LOADER_CHILD_CAP = 120


@pytest.fixture(scope="module")
def tile_template(tmp_path_factory):
    """The 1024 tiles of lod 5 as 8 x 8 PNG files: quick to decode, so the loaders' workers
    pass through their channels' locks all the time."""
    folder = tmp_path_factory.mktemp("tiles")
    for x in range(32):
        for y in range(32):
            Image.fromarray(np.full((8, 8), (x + y) % 256, np.uint8)).save(folder / f"5_{x}_{y}.png")
    return str(folder / "{lod}_{x}_{y}.png")


@pytest.mark.forks_beside_allocating_threads  # the loaders' workers read tiles at each fork
@pytest.mark.parametrize("ending", sorted(LOADER_ENDINGS))
def test_forked_child_of_busy_tile_loaders_exits(ending, tile_template, tmp_path):
    """Children forked while the loaders' worker threads read tiles (from files and
    synthetic) end with their status; a child that uses no CPU for a while (blocked), or
    still runs at the cap, is killed and counts as None."""
    end, status = LOADER_ENDINGS[ending]
    code = textwrap.dedent(f"""
        import signal, time
        TEMPLATE = {tile_template!r}

        def stream(sp):
            camera = ((500.0, 100.0, 500.0), (0.0, -1.0, 0.0))
            sp.stream_tiles_to_height_mosaic_at_lod(*camera, 5, far=2000.0, max_uploads=0)
            sp.stream_tiles_to_overlay_mosaic_at_lod(*camera, 5, far=2000.0, max_uploads=0)

        def cpu_ticks(pid):
            with open(f"/proc/{{pid}}/stat") as f:
                utime, stime = f.read().rsplit(")", 1)[1].split()[11:13]
            return int(utime) + int(stime)

        def statuses(pids, still, cap):
            # None for a child that used no CPU for `still` seconds or runs past `cap`.
            start = time.monotonic()
            done, progress = {{}}, {{pid: (None, start) for pid in pids}}
            while len(done) < len(pids):
                now = time.monotonic()
                for pid in set(pids) - set(done):
                    ended, st = os.waitpid(pid, os.WNOHANG)
                    if ended:
                        done[pid] = os.waitstatus_to_exitcode(st)
                        continue
                    ticks = cpu_ticks(pid)
                    if ticks != progress[pid][0]:
                        progress[pid] = (ticks, now)
                    if now - progress[pid][1] > still or now - start > cap:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                        done[pid] = None
                time.sleep(0.05)
            return [done[pid] for pid in pids]

        sp = mervane.TerrainSpike(32, 32, 4)
        sp.enable_tiling(0.0, 0.0, 1000.0, 1000.0, max_lod=5)
        sp.enable_height_mosaic(64, 8, 8)
        sp.enable_overlay_mosaic(64, 8, 8)
        pids = []
        for _ in range({LOADER_CHILDREN}):
            # Fresh loaders with every tile to read; the old ones wind down meanwhile.
            sp.enable_async_loader(1, 4096, 4, TEMPLATE)
            sp.enable_async_overlay_loader(1, 4096, 4)
            stream(sp)
            pid = os.fork()
            if pid == 0:
                break
            pids.append(pid)
        if pid == 0:
            {end}
        else:
            print(statuses(pids, {LOADER_CHILD_STILL}, {LOADER_CHILD_CAP}))
        """)
    stdout, stderr = run_script(ending, code, tmp_path, TIMEOUT + LOADER_CHILD_CAP)
    assert stdout == str([status] * LOADER_CHILDREN), stderr[-2000:]
