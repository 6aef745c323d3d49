#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz and runs them one after another, each for SECONDS (default 60) over its committed
# seeds: the filter language, the expression engine, merge specifications, condition texts,
# object paths, the settings files and the formulas of computed layers. An input that crashes,
# hangs, leaks or trips a sanitizer stops its target and is kept in build/fuzz/fuzz-findings/;
# the run then fails.
#   scripts/fuzz.sh [SECONDS]      (QUILLON_JOBS=N limits the build's parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
if ! [[ $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: $0 [SECONDS]" >&2
  exit 2
fi
"$root/scripts/install-deps.sh"

build="$root/build/fuzz"
jobs=${QUILLON_JOBS:-$(nproc)}
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLON_FUZZ=ON -DQUILLON_TESTS=OFF -DQUILLON_FUZZ_SECONDS="$seconds" >/dev/null
cmake --build "$build" --parallel "$jobs" --target fuzzers
cd "$build"
ctest --output-on-failure --label-regex fuzz
