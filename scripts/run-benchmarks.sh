#!/usr/bin/env bash
# Runs the benchmarks against the build in $1 (default: build). Figures, not tests: they
# print numbers and ratios against a baseline measured in the same run.
set -euo pipefail
build="${1:-build}"
cd "$(dirname "$0")/.."
export TESSIVO_BUILD="$PWD/$build"
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$0" "$@"
fi
"$build/bench/tessivo-bench-document-io" 10
node bench/startup.mjs
node bench/program-input.mjs
node bench/scroll-sync.mjs
node bench/page-keystroke.mjs
node bench/real-documents.mjs
node bench/long-code.mjs
node bench/folded-code.mjs
node bench/preview-floor.mjs
node bench/draft-latency.mjs
node bench/pictures.mjs
