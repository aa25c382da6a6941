#!/usr/bin/env bash
# Runs every test suite against the build in $1 (default: build) and ends with one line
# that adds them up. Each suite runs even when an earlier one failed.
set -uo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
logs="$(mktemp -d)"
trap 'rm -rf "$logs"' EXIT

passed=0
failed=0
failed_suites=()

# Adds one suite's counts, read from its runner's own summary lines.
count() {
  local suite="$1" log="$2" status="$3" pass=0 fail=0
  case "$suite" in
    core|windows)
      if line=$(grep -E '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1); then
        local total
        fail=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
        total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
        pass=$((total - fail))
      fi ;;
    fuzz)
      pass=$([ "$status" -eq 0 ] && echo 1 || echo 0); fail=$((1 - pass)) ;;
    *)
      pass=$(grep -E '^# pass [0-9]+' "$log" | tail -n 1 | awk '{print $3}')
      fail=$(grep -E '^# fail [0-9]+' "$log" | tail -n 1 | awk '{print $3}') ;;
  esac
  pass=${pass:-0}
  fail=${fail:-0}
  # A runner that died before its summary still counts as a failure.
  if [ "$status" -ne 0 ] && [ "$fail" -eq 0 ]; then fail=1; fi
  passed=$((passed + pass))
  failed=$((failed + fail))
  [ "$status" -eq 0 ] || failed_suites+=("$suite")
}

run() {
  local suite="$1"; shift
  echo "=== $suite: $*"
  "$@" 2>&1 | tee "$logs/$suite.log"
  count "$suite" "$logs/$suite.log" "${PIPESTATUS[0]}"
}

export TESSIVO_BUILD="$PWD/$build"

run core ctest --test-dir "$build" --output-on-failure
run fuzz scripts/fuzz.sh 20
# A test that hangs (an engine that stops answering) fails after 15 minutes instead of
# holding up the rest.
run page node --test --test-concurrency=1 --test-timeout=900000 tests/page/
run desktop node --test --test-concurrency=1 --test-timeout=900000 tests/desktop/
run e2e node --test --test-concurrency=1 --test-timeout=900000 tests/e2e/
# The Debian package (make package builds it): its contents, Debian's checkers, and a
# real install and purge.
run package node --test --test-concurrency=1 --test-timeout=900000 tests/package/
# The Windows build fetches the WebView2 SDK with the .NET SDK's NuGet client.
if command -v x86_64-w64-mingw32-g++ >/dev/null && command -v wine >/dev/null && command -v dotnet >/dev/null; then
  run windows scripts/test-windows.sh
else
  echo "=== windows: skipped (needs mingw-w64, wine and the .NET SDK)"
fi

echo
if [ ${#failed_suites[@]} -gt 0 ]; then
  echo "failing suites: ${failed_suites[*]}"
fi
echo "tests: $passed passed, $failed failed"
[ "$failed" -eq 0 ] && [ ${#failed_suites[@]} -eq 0 ]
