#!/usr/bin/env bash
# `quillon open` of a 100,000-row layer against a raw client program that fetches the same select
# and prints the rows in the same text form (raw_open_print): both print the same bytes (checked
# first), then each runs RUNS times under /usr/bin/time with its output to /dev/null; the medians
# of the wall time and of the peak memory are compared, aim: each at most 1.3.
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
"$quillon" open --database "$db" "$alias" >"$work/quillon.txt" 2>/dev/null
"$raw" "$db" "$db.select" >"$work/raw.txt"
if ! cmp -s "$work/quillon.txt" "$work/raw.txt"; then
  echo "quillon open и raw_open_print печатают разное" >&2
  exit 1
fi
rm -f "$work/quillon.txt" "$work/raw.txt"

# Runs a command RUNS times; prints the median wall time (s) and peak memory (KB).
measure() {
  local times=() peaks=()
  for ((i = 0; i < runs; ++i)); do
    /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>"$work/stderr"
    read -r t m <"$work/time"
    times+=("$t")
    peaks+=("$m")
  done
  echo "$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" \
    "$(printf '%s\n' "${peaks[@]}" | sort -g | sed -n "$(((runs + 1) / 2))p")" \
    "(${times[*]} s; ${peaks[*]} KB)"
}
read -r qt qm qall < <(measure "$quillon" open --database "$db" "$alias")
read -r rt rm rall < <(measure "$raw" "$db" "$db.select")
echo "quillon open:   $qt s, $qm KB peak $qall"
echo "raw_open_print: $rt s, $rm KB peak $rall"
awk -v qt="$qt" -v rt="$rt" -v qm="$qm" -v rm="$rm" -v rows="$rows" 'BEGIN {
  printf "quillon open of %d rows / raw client program: wall time %.2f (aim: at most 1.30), " \
         "peak memory %.2f (aim: at most 1.30)\n", rows, qt / rt, qm / rm }'
