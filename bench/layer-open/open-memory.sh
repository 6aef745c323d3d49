#!/usr/bin/env bash
# The resident memory of `quillon open` of a small layer (4 rows) against the raw client program
# printing the same rows (raw_open_print), in one run: both print the same bytes (checked
# first), then each runs RUNS times, in turns, under /usr/bin/time; the medians of the peak
# resident size are compared, aim: at most 1.3. Printed beside it, the lower bound: the raw
# program's peak plus the resident code of the program's own libraries (libplatform.so,
# libquillon.so) that the open touches (open_resident_code), which no program doing this work
# through them can do without.
#
#   bench/layer-open/open-memory.sh [BUILD_DIR] [ROWS] [RUNS]
# BUILD_DIR is a build with the benchmarks (default build/bench: `scripts/bench.sh` makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
rows=${2:-4}
runs=${3:-5}
quillon=$build/host/quillon
raw=$build/bench/layer-open/raw_open_print
fixture=$build/bench/layer-open/open_fixture
code=$build/bench/layer-open/open_resident_code
for exe in "$quillon" "$raw" "$fixture" "$code"; do
  [[ -x $exe ]] || { echo "нет $exe: соберите бенчмарки (scripts/bench.sh)" >&2; exit 1; }
done
alias='Тест.Открытие.Большой'
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/open.fdb
"$fixture" "$db" "$rows"

"$quillon" open --database "$db" "$alias" --all-columns >"$work/quillon.txt" 2>/dev/null
"$raw" "$db" "$db.select" >"$work/raw.txt"
if ! cmp -s "$work/quillon.txt" "$work/raw.txt"; then
  echo "quillon open и raw_open_print печатают разное" >&2
  exit 1
fi

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
qpeaks=() rpeaks=() codes=()
for ((i = 0; i < runs; ++i)); do
  /usr/bin/time -o "$work/time" -f '%M' "$quillon" open --database "$db" "$alias" --all-columns \
    >/dev/null 2>/dev/null
  qpeaks+=("$(cat "$work/time")")
  /usr/bin/time -o "$work/time" -f '%M' "$raw" "$db" "$db.select" >/dev/null
  rpeaks+=("$(cat "$work/time")")
  codes+=("$("$code" --database "$db" "$alias" --all-columns 2>/dev/null)")
done
qm=$(median "${qpeaks[@]}") rm=$(median "${rpeaks[@]}") cm=$(median "${codes[@]}")
echo "quillon open:   $qm KB peak (${qpeaks[*]} KB)"
echo "raw_open_print: $rm KB peak (${rpeaks[*]} KB)"
echo "resident code of libplatform.so and libquillon.so that the open touches: $cm KB (${codes[*]} KB)"
awk -v qm="$qm" -v rm="$rm" -v cm="$cm" -v rows="$rows" 'BEGIN {
  printf "quillon open of %d rows / raw client program: peak resident memory %.2f (aim: at most " \
         "1.30; lower bound %.2f: the raw program plus the resident code of the libraries)\n",
         rows, qm / rm, (rm + cm) / rm }'
