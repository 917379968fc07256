#!/usr/bin/env bash
# Incremental developer build into a build folder of your own, with the
# package staged for tests:
#   scripts/dev-build.sh /tmp/build-me            # configure (once) and build
#   PYTHONPATH=/tmp/build-me/python .venv/bin/python -m pytest tests/<area>
#   /tmp/build-me/mervane_cpp_tests --gtest_filter='Mesh*'
# Needs .venv (made by scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:?usage: scripts/dev-build.sh BUILD_DIR}
VPY=$PWD/.venv/bin/python
# cmake and ninja come with the build tools in .venv.
PATH=$PWD/.venv/bin:$PATH
if [ ! -f "$out/build.ninja" ]; then
  cmake -S . -B "$out" -G Ninja -DMERVANE_BUILD_TESTS=ON -DPython_EXECUTABLE="$VPY" \
    -DCMAKE_BUILD_TYPE=Release > "$out.configure.log" 2>&1 || { cat "$out.configure.log"; exit 1; }
fi
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mervane-ccache}
ninja -C "$out" "${@:2}"
mkdir -p "$out/python/mervane"
cp python/mervane/*.py "$out/python/mervane/"
cp "$out"/_mervane*.so "$out/wgpu/libwgpu_native.so" "$out/python/mervane/"
