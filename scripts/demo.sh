#!/usr/bin/env bash
# Installs what is missing, builds the program and runs the demo on an embedded database.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/release"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quillon

# The demo's embedded database; `quillon demo` makes it with the system's schema on the first run.
export QUILLON_DATABASE="${QUILLON_DATABASE:-$root/build/demo/quillon.fdb}"
exec "$build/host/quillon" demo "$@"
