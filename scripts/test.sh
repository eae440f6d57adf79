#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer + UndefinedBehaviorSanitizer and runs them all, then
# builds the stress-test programs with ThreadSanitizer and runs those.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# compile results are shared between checkouts in different folders
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export TZ=UTC
# -g1: line tables for the sanitizers' reports, without the full debug information that slows every compile and link
build=${QV_TEST_BUILD:-build/test}
tsan=${QV_TSAN_BUILD:-build/tsan}

cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_TSAN=ON -DQV_TESTS=ON >/dev/null
cmake --build "$tsan" --target tsan_tests
echo "== ThreadSanitizer stress tests"
tsan_ok=0
ctest --test-dir "$tsan" -L tsan --output-on-failure -j"$(nproc)" || tsan_ok=$?

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_SANITIZE=ON -DQV_TESTS=ON >/dev/null
cmake --build "$build"
echo "== All tests (AddressSanitizer + UndefinedBehaviorSanitizer)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
echo "== Fuzz targets (their seeds, then 5 s each)"
fuzz_ok=0
bash scripts/fuzz.sh ci || fuzz_ok=$?
if [ "$fuzz_ok" -ne 0 ]; then
  echo "Fuzz targets failed (see above)" >&2
  exit "$fuzz_ok"
fi
if [ "$tsan_ok" -ne 0 ]; then
  echo "ThreadSanitizer stress tests failed (see above)" >&2
  exit "$tsan_ok"
fi
