"""The viewer's deferred frame at 640x480 with SSAO on, against the same
frame without effects, measured in the same run.

The frames run in the C++ program mervane_viewer_deferred_bench of the build
folder (built with the C++ tests) on a viewer without a window: sky, the
G-buffer of a 64x64 sphere, the depth pyramid, the enabled effects and the
composite into a snapshot texture, each frame recorded, submitted and waited
for. Prints both best frame times and ssao / plain (how much SSAO adds).

    .venv/bin/python bench/bench_viewer_deferred.py [BUILD_DIR]
"""

import subprocess

from bench_common import bench_program, ms_figures


def frame_figures():
    """The native program's figures, {"<name>_ms": best frame ms}."""
    exe = bench_program("mervane_viewer_deferred_bench")
    out = subprocess.run([exe, "10"], check=True, capture_output=True, text=True).stdout
    # The viewer's own lines come first; the figures are "<name>_ms <value>".
    return ms_figures(out)


def main():
    figures = frame_figures()
    plain, ssao = figures["plain_ms"], figures["ssao_ms"]
    print(f"{'640x480 deferred frame':24} {'ms':>8}")
    print(f"{'without effects':24} {plain:8.2f}")
    print(f"{'with ssao':24} {ssao:8.2f}")
    print(f"{'ssao / plain':24} {ssao / plain:8.2f}")


if __name__ == "__main__":
    main()
