"""SSGI and SSR against the AO chain, at 256x256 and 1280x720 on the GPU.

Runs the C++ program mervane_ssfx_bench of the build folder (built with the
C++ tests) once per size: over its floor-and-wall G-buffer it times, as the
best of several frames of record, submit and wait, the pyramid build with
the SSAO chain (the reference, measured in the same run), the pyramid build
with the five SSGI passes, and the five SSR passes (the viewer's 64 steps).
Prints each frame time and its ratio to the AO chain (below 1: cheaper than AO).

    .venv/bin/python bench/bench_ssgi_ssr.py [BUILD_DIR]
"""

import subprocess

from bench_common import bench_program

SIZES = [(256, 256), (1280, 720)]


def measure(exe, width, height, frames=8):
    out = subprocess.run([exe, str(frames), str(width), str(height)], check=True, capture_output=True,
                         text=True).stdout
    return {key: float(value) for key, value in (line.split() for line in out.splitlines())}


def main():
    exe = bench_program("mervane_ssfx_bench")
    print(f"{'size':>10} {'ao ms':>8} {'ssgi ms':>8} {'ssgi/ao':>8} {'ssr ms':>8} {'ssr/ao':>8}")
    for width, height in SIZES:
        f = measure(exe, width, height)
        ao, ssgi, ssr = f["gpu_ms"], f["ssgi_ms"], f["ssr_ms"]
        print(f"{width:>5}x{height:<4} {ao:8.2f} {ssgi:8.2f} {ssgi / ao:8.2f} {ssr:8.2f} {ssr / ao:8.2f}")


if __name__ == "__main__":
    main()
