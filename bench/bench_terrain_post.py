"""The terrain viewer's post chain at 256x256 against the plain lit frame of
the same run: the snapshot with fog, depth of field and lens, and the
on-screen frame with denoise, fog, depth of field and lens.

The frames run in the C++ program mervane_terrain_post_bench of the build
folder (built with the C++ tests) on a viewer without a window; each figure
is the best of 10 runs of record, submit and wait.

    .venv/bin/python bench/bench_terrain_post.py [BUILD_DIR]
"""

import subprocess

from bench_common import bench_program, ms_figures


def main():
    exe = bench_program("mervane_terrain_post_bench")
    out = subprocess.run([exe, "10"], check=True, capture_output=True, text=True).stdout
    figures = ms_figures(out)
    print(f"{'256x256 terrain':28} {'plain ms':>9} {'post ms':>9} {'post / plain':>13}")
    for name in ("snapshot", "screen"):
        plain, post = figures[f"{name}_plain_ms"], figures[f"{name}_post_ms"]
        print(f"{name:28} {plain:9.2f} {post:9.2f} {post / plain:13.2f}")


if __name__ == "__main__":
    main()
