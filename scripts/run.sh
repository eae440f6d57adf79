#!/usr/bin/env bash
# Installs what is missing, builds a program in Release and starts it with the given arguments: the main program by
# default, the remote-play client when the first argument is "rovend" (`bash scripts/run.sh rovend [arguments]`).
set -euo pipefail
cd "$(dirname "$0")/.."
program=quorvel
if [[ ${1:-} == quorvel || ${1:-} == rovend ]]; then
  program=$1
  shift
fi
bash scripts/setup.sh
build=${QV_RUN_BUILD:-build/release}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >/dev/null
cmake --build "$build" --target "$program"
exec "$build/bin/$program" "$@"
