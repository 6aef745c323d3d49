#!/usr/bin/env bash
# Installs what is missing, then builds everything once with clang in build/test: Debug with
# AddressSanitizer, UndefinedBehaviorSanitizer (the Qt-free libraries with the fuzzers' coverage
# instrumentation too), line tables for the sanitizers' stack traces (no full debug
# information), as unity builds with precompiled headers, warnings as errors. The test programs
# and the fuzz targets link the same objects. Runs every test and every fuzz target (its seeds,
# then 2 seconds; scripts/fuzz.sh runs them longer) in parallel, the tests labelled "server"
# against the loopback server of scripts/server.sh (started here, stopped at the end whatever
# happens). Prints at its end the wall and CPU (user + system) times of the build and of the
# tests, so that a slower build or suite shows in every run.
#   scripts/test.sh [CTEST ARGUMENTS...]      (QUILLON_JOBS=N sets the parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/test"
jobs=${QUILLON_JOBS:-$(nproc)}

# The CPU seconds (user + system) of the processes this shell has waited for, into cpu. "times"
# must run in this shell: in a command substitution it would report the subshell's.
times_file=$(mktemp)
start=$(date +%s.%N)
cpu_now() {
  times >"$times_file"
  cpu=$(tail -n1 "$times_file" | awk '{ split($0, f, /[ ms]+/); print f[1] * 60 + f[2] + f[3] * 60 + f[4] }')
}
phases=()
# phase NAME COMMAND...: runs COMMAND and records its wall and CPU times under NAME.
phase() {
  local name=$1 wall0 cpu0 status=0
  shift
  wall0=$(date +%s.%N)
  cpu_now
  cpu0=$cpu
  "$@" || status=$?
  cpu_now
  phases+=("$(awk -v n="$name" -v w0="$wall0" -v w1="$(date +%s.%N)" -v c0="$cpu0" -v c1="$cpu" \
    'BEGIN { printf "%-8s wall %6.1f min   CPU %6.1f min", n, (w1 - w0) / 60, (c1 - c0) / 60 }')")
  return $status
}
report() {
  local line
  cpu_now
  rm -f "$times_file"
  echo "── times (CPU = user + system; CI budget: 40 CPU minutes for .ci/run) ──"
  for line in "${phases[@]}"; do echo "$line"; done
  awk -v w0="$start" -v w1="$(date +%s.%N)" -v c="$cpu" \
    'BEGIN { printf "%-8s wall %6.1f min   CPU %6.1f min\n", "all", (w1 - w0) / 60, c / 60 }'
}

configure() {
  local fresh=()
  # The folder may hold an earlier configuration with another compiler.
  if [[ -f "$build/CMakeCache.txt" ]] &&
    ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++' "$build/CMakeCache.txt"; then
    fresh=(--fresh)
  fi
  cmake "${fresh[@]}" -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-gline-tables-only \
    -DCMAKE_CXX_FLAGS_DEBUG=-gline-tables-only -DQUILLON_SANITIZE=ON \
    -DQUILLON_TESTS=ON -DQUILLON_FUZZ=ON -DQUILLON_FUZZ_SECONDS=2 -DQUILLON_PCH=ON \
    -DQUILLON_UNITY=ON -DQUILLON_WERROR=ON >/dev/null
}

build_all() {
  configure && cmake --build "$build" --parallel "$jobs"
}

trap report EXIT
phase build build_all
"$root/scripts/server.sh" start
trap '"$root/scripts/server.sh" stop; report' EXIT
cd "$build"
phase tests ctest --output-on-failure --parallel "$jobs" --timeout 900 "$@"
