#!/usr/bin/env bash
# Builds the Windows program (scripts/build-windows.sh) and runs its tests under Wine:
# the core's unit tests and the backend's, the checks of tessivo.exe's header and
# resources, the program started without a WebView2 Runtime, and the program run
# against the stand-in engine (tests/windows/program_with_stand_in.py); then compares
# the list of the core's tests with the Linux build's (TESSIVO_BUILD, default build).
#
#   scripts/test-windows.sh [build-dir]        (default: build-win)
#
# Wine's prefix lives in the build tree. Starts an Xvfb display of its own, or uses
# DISPLAY when Xvfb is not installed.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-win}"

scripts/build-windows.sh "$build"
build="$(cd "$build" && pwd)"
cmake --build "$build"

export WINEPREFIX="$build/wine"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree=;mshtml="

cleanup=()
trap 'for command in "${cleanup[@]}"; do eval "$command"; done' EXIT

# A display of its own when Xvfb is there: the checks look for windows titled
# "tessivo", and the Linux program's windows must not count.
if command -v Xvfb >/dev/null; then
  display_file="$(mktemp)"
  cleanup+=("rm -f '$display_file'")
  # Xvfb picks a free display and writes its number once it accepts connections.
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  cleanup+=("kill $! 2>/dev/null || true")
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
fi

# One Wine server for every test program, ended with the run (and with it every
# program of this prefix).
mkdir -p "$WINEPREFIX"
wineserver -p 2>/dev/null || true  # already running for this prefix: use that one
cleanup+=("wineserver -k 2>/dev/null || true")
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "--- a Wine prefix in $WINEPREFIX"
  wine wineboot -i >/dev/null 2>&1
fi

status=0
ctest --test-dir "$build" --output-on-failure || status=$?

# The core's tests under Wine are the same tests as on Linux, none left out.
native_tests="${TESSIVO_BUILD:-build}/tests/core/tessivo-core-tests"
if [ -x "$native_tests" ]; then
  # "Suite.Test" per line, sorted: the two builds link the tests in different orders.
  names() {
    "$@" --gtest_list_tests | tr -d '\r' |
      awk '/^[^ ]/ { suite = $1 } /^  [^ ]/ { print suite $1 }' | sort
  }
  if diff <(names "$native_tests") <(names tests/windows/run-under-wine.sh "$build/tests/core/tessivo-core-tests.exe"); then
    echo "the core's $(names "$native_tests" | wc -l) tests are the same on Linux and Windows"
  else
    echo "the core's tests differ between Linux (<) and Windows (>)"
    status=1
  fi
else
  echo "no Linux build of the core's tests at $native_tests: their list was not compared"
fi
exit "$status"
