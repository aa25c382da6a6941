#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour sanitizers)
# and runs each for the given number of seconds (default 60).
set -euo pipefail
seconds="${1:-60}"
cd "$(dirname "$0")/.."
build=build-fuzz

if [ ! -f "$build/build.ninja" ]; then
  CXX=clang++ cmake -S . -B "$build" -G Ninja -DTESSIVO_BACKEND=none -DTESSIVO_BUILD_TESTS=OFF -DTESSIVO_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" --target answer-request-fuzz

corpus="$build/corpus/answer-request"
mkdir -p "$corpus"
for seed in / /index.html "/index.html?view=1#top" /docs/ /a%20b.png /x%5Cy /%zz%4 "tessivo://localhost/../x" /%ff%fe; do
  printf '%s' "$seed" > "$corpus/$(printf '%s' "$seed" | md5sum | cut -c1-16)"
done
UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$build/tests/fuzz/answer-request-fuzz" -max_total_time="$seconds" -max_len=512 -print_final_stats=1 "$corpus"
