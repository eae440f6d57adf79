#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (build folder build/fuzz, or QV_FUZZ_BUILD) and runs them.
#   scripts/fuzz.sh [SECONDS]   each target for SECONDS (default 600) over its seed corpus; what it finds is kept in
#                               build/fuzz/found/<target>/ (new inputs, and crash-*, leak-*, timeout-* files)
#   scripts/fuzz.sh ci          each target over its seeds, then 5 s of new inputs (CTest label fuzz)
#   scripts/fuzz.sh build       only builds the targets (scripts/test.sh runs them as a stage of its own)
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1 TZ=UTC
build=${QV_FUZZ_BUILD:-build/fuzz}
cxx=$(command -v clang++-19 || command -v clang++ || true)
cc=$(command -v clang-19 || command -v clang || true)
if [ -z "$cxx" ] || [ -z "$cc" ]; then
  echo "fuzzing needs clang (Debian: clang-19 libclang-rt-19-dev)" >&2
  exit 1
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" -DQV_FUZZ=ON -DQV_TESTS=ON >/dev/null
cmake --build "$build" --target fuzz_targets
if [ "${1:-}" = "build" ]; then
  exit 0
fi
if [ "${1:-}" = "ci" ]; then
  exec ctest --test-dir "$build" -L '^fuzz$' --output-on-failure -j"$(nproc)"
fi
seconds=${1:-600}
status=0
for target in "$build"/bin/fuzz_*; do
  name=$(basename "$target")
  module=${name#fuzz_}
  found="$build/found/$name"
  mkdir -p "$found"
  echo "== $name for ${seconds}s"
  # New inputs are written to the found folder; the committed seeds are only read.
  "$target" "$found" "fuzz/$module/corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$found/" -print_final_stats=1 2>"$found/log.txt" || status=$?
  tail -n 12 "$found/log.txt"
done
exit "$status"
