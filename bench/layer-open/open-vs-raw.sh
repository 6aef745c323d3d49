#!/usr/bin/env bash
# `quillon open --all-columns` (every column, values as stored) of a 100,000-row layer against a
# raw client program that fetches the same select and prints the rows in the same text form
# (raw_open_print): both print the same bytes (checked
# first), then each runs RUNS times, in turns, under /usr/bin/time with its output to /dev/null;
# the medians of the wall time and of the peak memory are compared, aim: each at most 1.3.
#
#   bench/layer-open/open-vs-raw.sh [BUILD_DIR] [ROWS] [RUNS]
# BUILD_DIR is a build with the benchmarks (default build/bench: `scripts/bench.sh` makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
rows=${2:-100000}
runs=${3:-3}
quillon=$build/host/quillon
raw=$build/bench/layer-open/raw_open_print
fixture=$build/bench/layer-open/open_fixture
for exe in "$quillon" "$raw" "$fixture"; do
  [[ -x $exe ]] || { echo "нет $exe: соберите бенчмарки (scripts/bench.sh)" >&2; exit 1; }
done
alias='Тест.Открытие.Большой'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/open.fdb
"$fixture" "$db" "$rows"

# The same text, byte for byte (one after the other: an embedded database serves one process).
"$quillon" open --database "$db" "$alias" --all-columns >"$work/quillon.txt" 2>/dev/null
"$raw" "$db" "$db.select" >"$work/raw.txt"
if ! cmp -s "$work/quillon.txt" "$work/raw.txt"; then
  echo "quillon open и raw_open_print печатают разное" >&2
  exit 1
fi
rm -f "$work/quillon.txt" "$work/raw.txt"

# Runs both programs RUNS times, one after the other so that both meet the same load of the
# machine; prints the median wall time (s) and peak memory (KB) of each, then all the figures.
median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
qtimes=() qpeaks=() rtimes=() rpeaks=()
for ((i = 0; i < runs; ++i)); do
  /usr/bin/time -o "$work/time" -f '%e %M' "$quillon" open --database "$db" "$alias" \
    --all-columns \
    >/dev/null 2>"$work/stderr"
  read -r t m <"$work/time"
  qtimes+=("$t") qpeaks+=("$m")
  /usr/bin/time -o "$work/time" -f '%e %M' "$raw" "$db" "$db.select" >/dev/null
  read -r t m <"$work/time"
  rtimes+=("$t") rpeaks+=("$m")
done
qt=$(median "${qtimes[@]}") qm=$(median "${qpeaks[@]}")
rt=$(median "${rtimes[@]}") rm=$(median "${rpeaks[@]}")
echo "quillon open:   $qt s, $qm KB peak (${qtimes[*]} s; ${qpeaks[*]} KB)"
echo "raw_open_print: $rt s, $rm KB peak (${rtimes[*]} s; ${rpeaks[*]} KB)"
awk -v qt="$qt" -v rt="$rt" -v qm="$qm" -v rm="$rm" -v rows="$rows" 'BEGIN {
  printf "quillon open of %d rows / raw client program: wall time %.2f (aim: at most 1.30), " \
         "peak memory %.2f (aim: at most 1.30)\n", rows, qt / rt, qm / rm }'
