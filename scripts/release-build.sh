#!/usr/bin/env bash
# Compiles the release build with GCC, as scripts/demo.sh builds the program, but every target
# (the program, its window plug-in, the shared libraries and the benchmarks), in
# build/gcc-release; runs nothing. It keeps GCC green beside the clang build of scripts/test.sh.
# Warnings are printed, not errors yet: GCC 12 at -O2 reports -Wstringop-overread inside the
# standard library's char_traits for std::string searches (platform/core/Text.cpp).
#   scripts/release-build.sh      (QUILLON_JOBS=N sets the parallel jobs)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

build="$root/build/gcc-release"
jobs=${QUILLON_JOBS:-$(nproc)}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_TESTS=OFF -DQUILLON_BENCH=ON -DQUILLON_PCH=ON \
  >/dev/null
cmake --build "$build" --parallel "$jobs"
