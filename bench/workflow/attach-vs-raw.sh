#!/usr/bin/env bash
# `quillon files --attach` of a large file and `--save` of it back, against the same commands on
# an empty file (peak resident memory: the large file must cost at most 64 MB above the empty
# one) and against a raw client program writing the same file into a blob in the same segments
# (raw_blob_write; wall time, aim at most 1.3). Each runs RUNS times, in turns, under
# /usr/bin/time; medians are compared. The saved file is checked byte for byte first.
#
#   bench/workflow/attach-vs-raw.sh [BUILD_DIR] [MEGABYTES] [RUNS]
# BUILD_DIR is a build with the benchmarks (default build/bench: `scripts/bench.sh` makes it).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/bench}
megabytes=${2:-200}
runs=${3:-3}
quillon=$build/host/quillon
raw=$build/bench/workflow/raw_blob_write
for exe in "$quillon" "$raw"; do
  [[ -x $exe ]] || { echo "нет $exe: соберите бенчмарки (scripts/bench.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
db=$work/quillon.fdb
"$quillon" demo --database "$db" >/dev/null
alias='Демо.Бюджет.Расходы'
line=$("$quillon" files --database "$db" "$alias" | sed -n 's/^ID=\([0-9]*\) .*/\1/p' | head -1)
head -c $((megabytes * 1024 * 1024)) /dev/urandom >"$work/large.bin"
: >"$work/empty.bin"

median() { printf '%s\n' "$@" | sort -g | sed -n "$((($# + 1) / 2))p"; }
# measure NAME COMMAND...: appends the wall time and peak memory of one run to NAME's lists.
declare -A times peaks
measure() {
  local name=$1
  shift
  /usr/bin/time -o "$work/time" -f '%e %M' "$@" >/dev/null 2>"$work/stderr" ||
    { cat "$work/stderr" >&2; exit 1; }
  read -r t m <"$work/time"
  times[$name]+="$t " peaks[$name]+="$m "
}
for ((i = 0; i < runs; ++i)); do
  for file in large empty; do
    measure "attach-$file" "$quillon" files --database "$db" "$alias" "ID=$line" \
      --attach "$work/$file.bin"
  done
  measure raw "$raw" "$db" "$work/large.bin"
done
# Saving back: every file of the line, once the attaching is done (the large ones dominate).
rm -rf "$work/saved"
"$quillon" files --database "$db" "$alias" "ID=$line" --save "$work/saved" >/dev/null
cmp -s "$work/large.bin" "$work/saved/large.bin" ||
  { echo "сохранённый файл отличается от прикреплённого" >&2; exit 1; }
for ((i = 0; i < runs; ++i)); do
  rm -rf "$work/saved"
  measure save "$quillon" files --database "$db" "$alias" "ID=$line" --save "$work/saved"
done
# The same save of a line holding only empty files: a second line.
line2=$("$quillon" files --database "$db" "$alias" | sed -n 's/^ID=\([0-9]*\) .*/\1/p' | sed -n 2p)
"$quillon" files --database "$db" "$alias" "ID=$line2" --attach "$work/empty.bin" >/dev/null
for ((i = 0; i < runs; ++i)); do
  rm -rf "$work/saved2"
  measure save-empty "$quillon" files --database "$db" "$alias" "ID=$line2" --save "$work/saved2"
done
for name in attach-large attach-empty raw save save-empty; do
  # shellcheck disable=SC2086
  echo "$name: $(median ${times[$name]}) s, $(median ${peaks[$name]}) KB peak (${times[$name]}s; ${peaks[$name]}KB)"
done
# shellcheck disable=SC2086
awk -v al="$(median ${times[attach-large]})" -v rt="$(median ${times[raw]})" \
    -v am="$(median ${peaks[attach-large]})" -v em="$(median ${peaks[attach-empty]})" \
    -v sm="$(median ${peaks[save]})" -v sem="$(median ${peaks[save-empty]})" -v mb="$megabytes" \
    -v runs="$runs" 'BEGIN {
  printf "attach of %d MB / raw blob write of it: wall time %.2f (aim: at most 1.30)\n", mb, al / rt
  printf "peak memory above the empty file: attach %.1f MB, save of %d files %.1f MB (aim: at most 64)\n",
         (am - em) / 1024, runs + 1, (sm - sem) / 1024 }'
