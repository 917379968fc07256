"""The viewer's volumetric fog at 640x480 on each path (full-resolution ray
march, half resolution with the upsample, froxels, ray march with the
cascaded shadow passes), against the unfogged deferred frame of the same run.

The frames run in mervane_viewer_deferred_bench of the build folder (see
bench_viewer_deferred.py); the figure is the best of 10 frames each.

    .venv/bin/python bench/bench_viewer_fog.py [BUILD_DIR]
"""

from bench_viewer_deferred import frame_figures


def main():
    figures = frame_figures()
    plain = figures["plain_ms"]
    print(f"{'640x480 frame':24} {'ms':>8} {'/ plain':>8}")
    print(f"{'without fog':24} {plain:8.2f} {1.0:8.2f}")
    for key in ("fog_raymarch_ms", "fog_half_ms", "fog_froxels_ms", "fog_shadow_ms"):
        name = key[len("fog_"):-len("_ms")]
        print(f"{'fog ' + name:24} {figures[key]:8.2f} {figures[key] / plain:8.2f}")


if __name__ == "__main__":
    main()
