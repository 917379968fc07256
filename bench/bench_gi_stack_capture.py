"""One GI stack ablation capture at 320x240 (four GI runs with their
composites and read-backs, the 4w x h PNG, the report, the restore run and
the component isolation) against one plain deferred viewer frame at the same
size, measured in the same run.

The runs happen in the C++ program mervane_gi_stack_capture_bench of the
build folder (built with the C++ tests) on a viewer without a window, in a
temporary folder that receives reports/p5. Prints both best times and
capture / frame.

    .venv/bin/python bench/bench_gi_stack_capture.py [BUILD_DIR]
"""

import os
import subprocess
import tempfile

from bench_common import bench_program, ms_figures


def figures():
    """The native program's figures, {"<name>_ms": best ms}."""
    exe = os.path.abspath(bench_program("mervane_gi_stack_capture_bench"))
    with tempfile.TemporaryDirectory() as folder:
        out = subprocess.run([exe, "5"], check=True, capture_output=True, text=True, cwd=folder).stdout
    return ms_figures(out)


def main():
    f = figures()
    frame, capture = f["frame_ms"], f["capture_ms"]
    print(f"{'320x240':24} {'ms':>8}")
    print(f"{'plain deferred frame':24} {frame:8.2f}")
    print(f"{'GI stack capture':24} {capture:8.2f}")
    print(f"{'capture / frame':24} {capture / frame:8.2f}")


if __name__ == "__main__":
    main()
