#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz and runs every one of them, as many at once as there are jobs, each for SECONDS
# (default 60) over its committed seeds. The targets are those of cmake/fuzz-targets.txt, the one
# list the build, CI (scripts/test.sh, the ctest label "fuzz") and this script read; --list prints
# their names.
# An input that crashes, hangs, leaks or trips a sanitizer stops its target and is kept in
# build/fuzz/fuzz-findings/; the run then fails.
#   scripts/fuzz.sh [SECONDS]      (QUILLON_JOBS=N limits the parallel jobs)
#   scripts/fuzz.sh --list
# scripts/test.sh builds the same targets in its own build (beside the tests, from the same
# objects) and runs them for 2 seconds each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
targets=$(sed -n 's/^\(fuzz_[A-Za-z0-9_]*\).*/\1/p' "$root/cmake/fuzz-targets.txt")
if [[ ${1:-} == --list ]]; then
  echo "$targets"
  exit 0
fi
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
ctest --output-on-failure --parallel "$jobs" --label-regex fuzz \
  --tests-regex "^($(echo $targets | tr ' ' '|'))\$"
