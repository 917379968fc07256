#!/usr/bin/env bash
# Sets up whatever is missing on this machine, builds mervane and runs a job.
#   scripts/run.sh main   render the main example image to out/main.png
#   scripts/run.sh test   run the whole test suite (GoogleTest binary and pytest)
# Every step is skipped quickly when it is already done.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
job=${1:-}
case "$job" in main|test) ;; *) echo "usage: scripts/run.sh main|test" >&2; exit 2 ;; esac

APT_PACKAGES=(
  g++ pkg-config ccache
  libpng-dev libjpeg62-turbo-dev libopenexr-dev libssl-dev libfreetype-dev fonts-dejavu-core
  libglfw3-dev libglu1-mesa-dev nlohmann-json3-dev libtinygltf-dev libgtest-dev
  mesa-vulkan-drivers libvulkan1 xvfb xauth xdotool libtiff-dev libboost-dev
)

PY=${PYTHON:-python3}
# Debian's own interpreter has its venv module and its headers in packages of
# their own: the headers for the interpreter of .venv, the venv module while
# .venv is still to be made.
if [ -x .venv/bin/python ]; then
  build_py=.venv/bin/python
else
  build_py=$(command -v "$PY") || { echo "scripts/run.sh: no Python '$PY' (PYTHON selects one)" >&2; exit 2; }
fi
if dpkg-query -S "$(readlink -f "$build_py")" > /dev/null 2>&1; then
  py_version=$("$build_py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  APT_PACKAGES+=("python$py_version-dev")
  [ -x .venv/bin/python ] || APT_PACKAGES+=("python$py_version-venv")
fi

# Each stage line carries the seconds since the script began.
step() { printf '== [%4d s] %s\n' "$SECONDS" "$*"; }

# 1. System packages (Debian).
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  step "installing ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get install -y --no-install-recommends "${missing[@]}" \
    || { $SUDO apt-get update && $SUDO apt-get install -y --no-install-recommends "${missing[@]}"; }
fi

# 2. The virtual environment with the build and test tools.
if [ ! -x .venv/bin/python ]; then
  step "creating .venv"
  "$PY" -m venv .venv
fi
VPY=$ROOT/.venv/bin/python
stamp=.venv/.requirements.sha256
want=$(sha256sum requirements-dev.txt | cut -d' ' -f1)
if [ "$(cat "$stamp" 2>/dev/null)" != "$want" ]; then
  step "installing Python packages"
  "$VPY" -m pip install -q --upgrade pip
  "$VPY" -m pip install -q -r requirements-dev.txt
  echo "$want" > "$stamp"
fi

# 3. Build and install the package (incremental, ccache'd). The GoogleTest
#    binary is built by the same CMake tree.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mervane-ccache}
# Paths relative to the checkout, so every clone and worktree shares the cache.
export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$ROOT}
# A first build compiles several hundred files: pip's verbose output goes to
# a log, and what reaches the terminal is each stage of the build, the
# compiler's progress every 5 % and errors, timed like the stage lines.
mkdir -p build
log=build/pip-build.log
step "building mervane (full log: $log)"
script_start=$(( $(date +%s) - SECONDS ))
if ! "$VPY" -m pip install -v --no-build-isolation --no-deps \
    -Cbuild-dir=build/cmake -Ccmake.define.MERVANE_BUILD_TESTS=ON . 2>&1 \
    | tee "$log" | awk -v start="$script_start" '
        function elapsed(  now) { "date +%s" | getline now; close("date +%s"); return now - start }
        { sub(/^ +/, "") }
        /^\*\*\* (Configuring|Building|Installing|Making)/ { sub(/^\*\*\* /, ""); printf "   [%4d s] %s\n", elapsed(), $0; fflush() }
        /^\[[0-9]+\/[0-9]+\] / {
          split(substr($1, 2), nm, "/"); pct = int(100 * nm[1] / nm[2])
          if (int(pct / 5) > shown || nm[1] == nm[2]) { shown = int(pct / 5); printf "   [%4d s] %s %3d%%  %s\n", elapsed(), $1, pct, $NF; fflush() }
        }
        # Errors only: a compiler or linker diagnostic, a failed step, pip giving
        # up; not "error:" inside a name, as in the include trace of a warning
        # ("from /usr/include/c++/12/system_error:41,").
        /ninja: no work to do|^FAILED:|(^|: )(fatal )?error:|^Successfully installed/ ||
        (/(^|\/)ld: |: undefined reference to |: multiple definition of / && !/warning:/) {
          printf "   [%4d s] %s\n", elapsed(), $0; fflush()
        }
      '; then
  echo "build failed; the end of $log:" >&2
  tail -n 40 "$log" >&2
  exit 1
fi

export MERVANE_BACKENDS=${MERVANE_BACKENDS:-vulkan}
# The Vulkan loader's window-system probes want a runtime folder.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$ROOT/build/xdg-runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
fi
case "$job" in
  main)
    mkdir -p out
    "$VPY" examples/main_job.py out/main.png
    ;;
  test)
    step "C++ tests"
    build/cmake/mervane_cpp_tests --gtest_brief=1
    step "Python tests"
    "$VPY" -m pytest -q tests "${@:2}"
    ;;
esac
