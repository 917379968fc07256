#!/usr/bin/env bash
# Runs pytest with an interpreter that is not instrumented, the sanitizer
# runtimes preloaded before it (used by scripts/sanitize.sh), so that a crash
# leaves evidence in OUT:
#   OUT/logs/NAME.log              pytest's output; on a fatal signal its
#                                  faulthandler adds the Python stack of every
#                                  thread (pytest writes it to stderr, the log)
#   OUT/logs/NAME.sanitizer.PID    the sanitizer report of process PID, the
#                                  test run or a child; pytest's capture of
#                                  standard error would lose it with the process.
#                                  Written unsymbolized, then symbolized in
#                                  place once the run has ended: each frame
#                                  names its function and FILE:LINE beside its
#                                  (module+offset); kept as written where no
#                                  frame resolves or its process still runs,
#                                  which NAME.log (per folder) or standard
#                                  error (one run) then says
#   OUT/cores/NAME/core*           core files, with the kernel's default
#                                  core_pattern (relative to the working folder)
#
#   scripts/sanitize_pytest.sh OUT PYTHON DIR...     one pytest per test folder
#                                  (NAME its base name), SANITIZE_JOBS (3) at a
#                                  time, each in OUT/cores/NAME; a line per folder
#   scripts/sanitize_pytest.sh OUT PYTHON -- ARG...  one pytest with ARG... in
#                                  the current folder (NAME pytest), output on
#                                  the terminal; a core found here moves to OUT/cores
# ASAN_OPTIONS and UBSAN_OPTIONS from the caller are kept; the options below
# are added. The status is 1 if any pytest run failed.
set -euo pipefail
# Paths go into LD_PRELOAD and the sanitizers' log_path, which split on these.
no_separators() {
  case $1 in
    *[[:space:]:]*) echo "sanitize_pytest.sh: $2 ($1) must hold no space or colon" >&2; return 2 ;;
  esac
}
case $1 in /*) out=$1 ;; *) out=$PWD/$1 ;; esac
no_separators "$out" OUT || exit 2
mkdir -p "$1"
OUT=$(cd "$1" && pwd) PY=$2
shift 2
logs=$OUT/logs cores=$OUT/cores

# The sanitizer handles SIGSEGV, SIGBUS and SIGFPE itself: the faulthandler
# installed later would otherwise take them first and re-raise them, so the
# report lost the faulting address. Its report ends with abort(), on which the
# faulthandler prints the Python stacks, and the kernel then writes a core.
#
# The runtime handles a fatal signal on the thread's alternate signal stack,
# which the interpreter's faulthandler replaces with one of its own, about
# 10 KiB on some processors; the abort at the end of the report runs the
# faulthandler nested on the same stack. Inside that handler nothing may need
# much stack or fault:
# - signal_stack_floor.so gives every alternate stack 256 KiB;
# - reports are written unsymbolized: the runtime's built-in symbolizer, parsing
#   debug information in the handler, overflowed such a stack and faulted again
#   ("nested bug in the same thread"), so the process ended with status 1 before
#   the stack, the abort, the Python stacks and the core. symbolize_reports.py
#   symbolizes them once the run has ended.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:allow_user_segv_handler=0:disable_coredump=0:symbolize=0"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}symbolize=0"
HERE=$(cd "$(dirname "$0")" && pwd)
SYMBOLIZE=$HERE/symbolize_reports.py
g++ -x c -shared -fPIC -O2 "$HERE/signal_stack_floor.c" -o "$OUT/signal_stack_floor.so"
export LD_PRELOAD="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so) $(g++ -print-file-name=libstdc++.so) $OUT/signal_stack_floor.so"
# The interpreter's own allocations go through the sanitizer's allocator;
# child Python processes dump their stacks on a fatal signal too.
export PYTHONMALLOC=malloc PYTHONFAULTHANDLER=1
ulimit -c unlimited

# Symbolizes the sanitizer reports that the run NAME left, with the
# interpreter but none of the sanitizer settings; what it could not symbolize
# it names on standard error.
symbolize() {
  local reports=("$logs/$1".sanitizer.*)
  [ -e "${reports[0]}" ] || return 0
  env -u LD_PRELOAD -u PYTHONMALLOC -u ASAN_OPTIONS -u UBSAN_OPTIONS "$PY" "$SYMBOLIZE" "${reports[@]}" || true
}

# "; path" for each sanitizer report and core that the run NAME left; with
# a core pattern that is not relative, where the kernel puts cores instead.
evidence() {
  local n=$1 f found=""
  for f in "$logs/$n".sanitizer.* "$cores/$n"/core*; do
    [ -e "$f" ] && found="$found; ${f#"$PWD"/}"
  done
  case $(cat /proc/sys/kernel/core_pattern 2>/dev/null) in
    /* | "|"*) found="$found; cores: see kernel.core_pattern" ;;
  esac
  echo "$found"
}

run_folder() {
  local d n
  d=$(cd "$1" && pwd) n=$(basename "$1")
  no_separators "$n" "the folder name" || return 1
  rm -rf "$cores/$n" "$logs/$n".sanitizer.* "$logs/.$n".sanitizer.*
  mkdir -p "$cores/$n"
  local status=0
  (cd "$cores/$n" && ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$logs/$n.sanitizer" \
     UBSAN_OPTIONS="$UBSAN_OPTIONS${UBSAN_OPTIONS:+:}log_path=$logs/$n.sanitizer" \
     "$PY" -m pytest -q -p no:cacheprovider "$d") > "$logs/$n.log" 2>&1 || status=$?
  symbolize "$n" 2>> "$logs/$n.log"
  if [ "$status" = 0 ]; then
    echo "ok      $n"
    ls "$logs/$n".sanitizer.* 2>/dev/null | sed 's/^/        sanitizer output of a passing run: /' || true
  else
    echo "FAILED  $n (${logs#"$PWD"/}/$n.log$(evidence "$n"))"
    return 1
  fi
}

mkdir -p "$logs" "$cores"
if [ "${1:-}" = "--" ]; then
  shift
  stamp=$logs/pytest.started
  rm -rf "$cores/pytest" "$logs"/pytest.sanitizer.* "$logs"/.pytest.sanitizer.*
  touch "$stamp"
  rc=0
  ASAN_OPTIONS="$ASAN_OPTIONS:log_path=$logs/pytest.sanitizer" \
    UBSAN_OPTIONS="$UBSAN_OPTIONS${UBSAN_OPTIONS:+:}log_path=$logs/pytest.sanitizer" \
    "$PY" -m pytest -q -p no:cacheprovider "$@" || rc=1
  symbolize pytest
  mkdir -p "$cores/pytest"
  find . -maxdepth 1 -name 'core*' -type f -newer "$stamp" -exec mv {} "$cores/pytest/" \;
  ev=$(evidence pytest)
  [ -z "$ev" ] || [ $rc = 0 ] || echo "evidence: ${ev#; }"
  exit $rc
fi
export OUT PY logs cores SYMBOLIZE
export -f no_separators symbolize evidence run_folder
# The FAILED lines again at the end, where they are not lost among the others.
printf '%s\n' "$@" | xargs -P "${SANITIZE_JOBS:-3}" -I{} bash -c 'run_folder "$1"' _ {} | tee "$logs/summary.txt" \
  && exit 0
echo "== failed:"
grep '^FAILED' "$logs/summary.txt"
exit 1
