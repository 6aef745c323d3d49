#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs them all in parallel, the tests labelled "server" against the loopback server of
# scripts/server.sh (started here, stopped at the end whatever happens); then runs every fuzz
# target for a few seconds (scripts/fuzz.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/test"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUILLON_SANITIZE=ON \
  -DQUILLON_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
"$root/scripts/server.sh" start
trap '"$root/scripts/server.sh" stop' EXIT
cd "$build"
ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@"
"$root/scripts/fuzz.sh" 5
