"""Image-based lighting: loading the precomputed maps from the on-disk cache
against building them, per quality tier.

For each tier, a small C++ program (compiled against libmervane_core.a of the
build the package came from; set MERVANE_BUILD_DIR to point elsewhere) makes
the IBL GPU state of a 1024x512 environment three times: without a cache
(the precompute alone), with an empty cache folder (precompute and store),
and again with the stored file (load). Every step waits for the device.
Prints the times and the ratio load / build (aim: well below 1). High and
Ultra take minutes on the software Vulkan driver.

    PYTHONPATH=/tmp/build-me/python .venv/bin/python bench/bench_ibl.py [low medium high ultra]
"""

import os
import pathlib
import subprocess
import sys
import tempfile

from native_build import find_build_dir

ROOT = pathlib.Path(__file__).resolve().parent.parent

PROGRAM = r"""
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "core/gpu_context.hpp"
#include "gpu/device.hpp"
#include "lighting/ibl_wrapper.hpp"

using namespace mervane;

static double timed(const lighting::IBL& ibl, const GpuContext& ctx) {
  ibl.forget_gpu_state();
  const auto t0 = std::chrono::steady_clock::now();
  auto r = lighting::ensure_gpu_state(ibl, *ctx.cache, ctx.queue.get());
  gpu::wait_idle(ctx.device.get());
  const auto t1 = std::chrono::steady_clock::now();
  if (!r) { std::fprintf(stderr, "%s\n", r.error().c_str()); std::exit(1); }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

int main(int argc, char** argv) {
  const GpuContext& ctx = gpu_context();
  auto img = std::make_shared<formats::HdrImage>();
  img->width = 1024;
  img->height = 512;
  for (uint32_t y = 0; y < img->height; ++y)
    for (uint32_t x = 0; x < img->width; ++x)
      img->data.insert(img->data.end(), {0.5f + 0.5f * std::sin(x * 0.05f), y / 512.0f, (x ^ y) % 7 / 7.0f});
  lighting::IBL ibl;
  ibl.path = "bench.hdr";
  ibl.hdr_image = img;
  ibl.auto_quality = false;
  ibl.quality = lighting::parse_quality(argv[1], false)->quality;
  ibl.base_resolution = ibl::quality_sizes(ibl.quality).specular;
  timed(ibl, ctx);  // pipelines and driver start-up, outside the timings
  const double build = timed(ibl, ctx);
  ibl.cache_dir = argv[2];
  const double store = timed(ibl, ctx);
  const double load = timed(ibl, ctx);
  std::printf("%f %f %f\n", build, store, load);
}
"""


def main(tiers):
    build = find_build_dir("wgpu/libwgpu_native.so")
    if build is None:
        print("skipped: libmervane_core.a not found; set MERVANE_BUILD_DIR")
        return 0
    os.environ.setdefault("MERVANE_BACKENDS", "vulkan")
    wgpu = build / "wgpu"
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = pathlib.Path(tmp, "ibl.cpp"), pathlib.Path(tmp, "ibl")
        src.write_text(PROGRAM)
        subprocess.run(
            ["c++", "-O2", "-std=c++20", f"-I{ROOT / 'src'}", f"-I{wgpu / 'include'}", str(src),
             str(build / "libmervane_core.a"), f"-L{wgpu}", "-lwgpu_native", f"-Wl,-rpath,{wgpu}", "-lcrypto",
             "-lpng", "-lpthread", "-ldl", "-o", str(exe)],
            check=True,
        )
        print(f"{'tier':8} {'build ms':>10} {'build+store ms':>15} {'load ms':>9} {'load/build':>11}")
        for tier in tiers:
            cache = pathlib.Path(tmp, f"cache-{tier}")
            out = subprocess.run([str(exe), tier, str(cache)], check=True, capture_output=True, text=True).stdout
            build_ms, store_ms, load_ms = (float(x) for x in out.split())
            print(f"{tier:8} {build_ms:10.1f} {store_ms:15.1f} {load_ms:9.1f} {load_ms / build_ms:11.3f}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:] or ["low", "medium", "high", "ultra"]))
