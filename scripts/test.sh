#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer + UndefinedBehaviorSanitizer and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# compile results are shared between checkouts in different folders
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
build=${QV_TEST_BUILD:-build/test}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQV_SANITIZE=ON -DQV_TESTS=ON >/dev/null
cmake --build "$build"
export TZ=UTC
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
