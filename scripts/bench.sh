#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks optimised and runs each; every benchmark prints
# the ratio of our operation to its baseline measured in the same run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/bench"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF \
  -DQUILLON_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"
found=0
server=0
for exe in "$build"/bench/*/bench_*; do
  [[ -x "$exe" ]] || continue
  found=1
  echo "== $(basename "$exe")"
  if [[ $(basename "$exe") == *_server ]]; then
    # Benchmarks through the loopback server: started for them, stopped at the end.
    if ((!server)); then
      "$root/scripts/server.sh" start
      trap '"$root/scripts/server.sh" stop' EXIT
      server=1
    fi
    "$root/cmake/server-test.sh" "$exe" "$@"
  else
    "$exe" "$@"
  fi
done
((found)) || echo "Бенчмарков пока нет."
