#!/usr/bin/env bash
# Installs what is missing, builds the main program in Release and starts it with the given arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=${QV_RUN_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target quorvel
exec "$build/bin/quorvel" "$@"
