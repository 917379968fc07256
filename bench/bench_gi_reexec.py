"""One timed GI re-execution at 128x96 (pyramid, SSAO, SSGI, SSR, lit
baseline with copy and split, GI composite and debug; one submission and a
wait) against one plain viewer frame at the same size, measured in the same
run.

The runs happen in the C++ program mervane_gi_reexec_bench of the build folder
(built with the C++ tests) on a viewer without a window. Prints both best
times and gi / frame.

    .venv/bin/python bench/bench_gi_reexec.py [BUILD_DIR]
"""

import subprocess

from bench_common import bench_program, ms_figures


def figures():
    """The native program's figures, {"<name>_ms": best ms}."""
    exe = bench_program("mervane_gi_reexec_bench")
    out = subprocess.run([exe, "10"], check=True, capture_output=True, text=True).stdout
    return ms_figures(out)


def main():
    f = figures()
    frame, gi = f["frame_ms"], f["gi_ms"]
    print(f"{'128x96':24} {'ms':>8}")
    print(f"{'plain viewer frame':24} {frame:8.2f}")
    print(f"{'timed GI re-execution':24} {gi:8.2f}")
    print(f"{'gi / frame':24} {gi / frame:8.2f}")


if __name__ == "__main__":
    main()
