#!/usr/bin/env bash
# Runs a Windows program under Wine for the tests: `run-under-wine.sh program.exe args...`
# Wine's prefix lives in the build tree (the nearest folder above the working folder
# that holds CMakeCache.txt, as ctest runs each test inside the build tree) unless
# WINEPREFIX names one. The exit code is the program's.
#
# The program's output goes through files, not straight through: Wine's helper
# processes (the desktop, services) inherit the program's output handles and outlive
# it, so a pipe would stay open long after the program has ended. Standard output
# loses Windows' carriage returns, so test listings read as on Linux.
set -uo pipefail

if [ -z "${WINEPREFIX:-}" ]; then
  folder="$PWD"
  while [ "$folder" != / ] && [ ! -f "$folder/CMakeCache.txt" ]; do folder="$(dirname "$folder")"; done
  if [ ! -f "$folder/CMakeCache.txt" ]; then
    echo "run-under-wine.sh: set WINEPREFIX or run inside a build tree" >&2
    exit 2
  fi
  export WINEPREFIX="$folder/wine"
fi
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and Wine would offer to install them.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=}"

output="$(mktemp -d)"
trap 'rm -rf "$output"' EXIT
wine "$@" >"$output/out" 2>"$output/err" </dev/null
status=$?
tr -d '\r' <"$output/out"
cat "$output/err" >&2
exit "$status"
