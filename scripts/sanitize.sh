#!/usr/bin/env bash
# Builds the extension module and the GoogleTest binary with AddressSanitizer
# and UndefinedBehaviorSanitizer in a folder of their own and runs the whole
# suite under them. The normal build (build/cmake, .venv's installed package)
# is left alone: the instrumented package is staged in build/sanitize/python
# and put first on PYTHONPATH.
#   scripts/sanitize.sh                 build, GoogleTest, then pytest on every
#                                       test folder (SANITIZE_JOBS at a time, 3)
#   scripts/sanitize.sh tests/mesh -k obj   arguments: one pytest run with them
#   SANITIZE_GTEST_FILTER='Mesh*' scripts/sanitize.sh tests/mesh
# Tests that cap the address space or expect a huge allocation to fail read
# MERVANE_SANITIZE=1 and skip or adapt. Any sanitizer report ends the
# process that made it, so it shows as a failed test; the report, the Python
# stacks and a core are kept (see scripts/sanitize_pytest.sh) and named in the
# folder's FAILED line. Needs .venv (made by scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
OUT=$ROOT/build/sanitize
VPY=$ROOT/.venv/bin/python
[ -x "$VPY" ] || { echo "scripts/sanitize.sh: run scripts/run.sh test once first (it makes .venv)" >&2; exit 2; }

export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mervane-ccache}
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
PATH=$ROOT/.venv/bin:$PATH

SAN_FLAGS="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize=vptr"
if [ ! -f "$OUT/build.ninja" ]; then
  mkdir -p "$OUT"
  cmake -S . -B "$OUT" -G Ninja -DMERVANE_BUILD_TESTS=ON -DPython_EXECUTABLE="$VPY" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
    -DCMAKE_C_FLAGS="$SAN_FLAGS" -DCMAKE_CXX_FLAGS="$SAN_FLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_MODULE_LINKER_FLAGS="-fsanitize=address,undefined" \
    > "$OUT/configure.log" 2>&1 || { cat "$OUT/configure.log"; exit 1; }
fi
echo "== building the instrumented module and tests in build/sanitize"
ninja -C "$OUT" -j "$CMAKE_BUILD_PARALLEL_LEVEL" _mervane mervane_cpp_tests
mkdir -p "$OUT/python/mervane"
cp python/mervane/*.py "$OUT/python/mervane/"
cp "$OUT"/_mervane*.so "$OUT/wgpu/libwgpu_native.so" "$OUT/python/mervane/"

export MERVANE_SANITIZE=1
export MERVANE_BACKENDS=${MERVANE_BACKENDS:-vulkan}
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$ROOT/build/xdg-runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
# Leaks: the C++ tests are checked; objects that only the GPU driver, the
# native WebGPU library or the Vulkan loader keep are listed in the file.
SUPP=$ROOT/scripts/sanitize.supp
common="abort_on_error=1:allocator_may_return_null=1:detect_odr_violation=0:handle_segv=1:strict_string_checks=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:abort_on_error=1"
status=0

# Tests whose process the leak checker cannot stop at exit (its tracer dies
# with SIGSEGV after the test has passed) run apart without it.
NO_LEAK_CHECK="LasReader.EveryPointMatchesLaspyInLasAndLazFiles"
filter=${SANITIZE_GTEST_FILTER:-*}
case $filter in *-*) filter="$filter:$NO_LEAK_CHECK" ;; *) filter="$filter-$NO_LEAK_CHECK" ;; esac

# Libraries unloaded before the report (the Vulkan loader closes the driver
# with each instance it destroys) leave what they keep under an unknown
# module that no suppression can name. A preloaded dlclose that does nothing
# keeps every library mapped until the report, so the list above applies.
KEEP_LOADED=$OUT/keep_loaded.so
cc -shared -fPIC -O2 scripts/keep_loaded.c -o "$KEEP_LOADED"

echo "== C++ tests (ASan+UBSan)"
ASAN_OPTIONS="$common:detect_leaks=1" LSAN_OPTIONS="suppressions=$SUPP:print_suppressions=0" \
  LD_PRELOAD="$(g++ -print-file-name=libasan.so) $KEEP_LOADED" \
  "$OUT/mervane_cpp_tests" --gtest_brief=1 --gtest_filter="$filter" || status=1
ASAN_OPTIONS="$common:detect_leaks=0" \
  "$OUT/mervane_cpp_tests" --gtest_brief=1 --gtest_filter="$NO_LEAK_CHECK" || status=1

echo "== Python tests (ASan+UBSan)"
# The interpreter is not instrumented: the runtimes are preloaded before it
# (scripts/sanitize_pytest.sh, which also keeps the evidence of a crash), and
# CPython's own objects, kept until exit by design, are not leak-checked.
export PYTHONPATH="$OUT/python${PYTHONPATH:+:$PYTHONPATH}"
export ASAN_OPTIONS="$common"
if (($#)); then
  scripts/sanitize_pytest.sh "$OUT" "$VPY" -- "$@" || status=1
else
  # One pytest per test folder; logs in build/sanitize/logs, cores in
  # build/sanitize/cores/<folder>.
  rm -rf "$OUT/logs" "$OUT/cores"
  ls -d tests/*/ | grep -v -e "/cpp/" -e __pycache__ | xargs scripts/sanitize_pytest.sh "$OUT" "$VPY" || status=1
fi
exit $status
