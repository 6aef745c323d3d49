#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) in
# build/fuzz and runs every one of them (each carries the ctest label "fuzz"), as many at once as
# there are jobs, each for SECONDS (default 60) over its committed seeds:
#   fuzz_filter               the filter language
#   fuzz_expression           the expression engine as formulas use it
#   fuzz_merge                merge specifications
#   fuzz_condition            condition texts (filter form, SQL form, arithmetic)
#   fuzz_objectpath           object paths
#   fuzz_componenttext        value strings, placeholders and context conditions of components
#   fuzz_settings             the settings files
#   fuzz_picksearch           the pick-list search
#   fuzz_formula              the formulas of computed layers
#   fuzz_calc_mapping         the field mappings of calculated fields
#   fuzz_detail_link          detail link texts
#   fuzz_call_condition       call-condition texts
#   fuzz_link_pairs           link texts and the literals of filter terms
#   fuzz_register_constants   the constants an import takes from a document
#   fuzz_base64               the base64 codec of the script library "Encoding"
#   fuzz_bitmap               the bitmaps of picture collections in the settings registry
#   fuzz_sql_text             statement texts as the query manager reads them before sending
# An input that crashes, hangs, leaks or trips a sanitizer stops its target and is kept in
# build/fuzz/fuzz-findings/; the run then fails.
#   scripts/fuzz.sh [SECONDS]      (QUILLON_JOBS=N limits the parallel jobs)
# scripts/test.sh builds the same targets in its own build (beside the tests, from the same
# objects) and runs them for 5 seconds each.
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
ctest --output-on-failure --parallel "$jobs" --label-regex fuzz
