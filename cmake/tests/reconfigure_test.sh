#!/usr/bin/env bash
# A second configure of a build folder changes no command: a build after it has nothing to do, so a second
# `bash scripts/run.sh` rebuilds nothing. Configures the tree as scripts/run.sh does (Release, no tests) in a fresh
# folder twice and compares every step's command line (`ninja -t commands`). Also checks that every text setting of the
# build (a `QV_*` STRING value of its cache) is one that scripts/run.sh passes on from the environment.
#   reconfigure_test.sh <source folder> <scratch folder prefix>
# Each run takes a scratch folder of its own beside the prefix, so that two test runs of one build folder at once
# do not remove each other's files.
set -euo pipefail
src=$1
dir=$(mktemp -d "$2.XXXXXX")
trap 'rm -rf "$dir"' EXIT
build="$dir/build"
cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF >"$dir/first.log" 2>&1 ||
  { cat "$dir/first.log"; exit 1; }
ninja -C "$build" -t commands >"$dir/first.txt"
cmake -S "$src" -B "$build" >"$dir/second.log" 2>&1 || { cat "$dir/second.log"; exit 1; }
ninja -C "$build" -t commands >"$dir/second.txt"
status=0
if ! diff -u "$dir/first.txt" "$dir/second.txt" >"$dir/diff.txt"; then
  echo "the second configure changed $(grep -c '^-[^-]' "$dir/diff.txt") command(s); the first of them:"
  grep -m 3 -A1 '^-[^-]' "$dir/diff.txt" | cut -c1-600
  status=1
fi
[ -s "$dir/first.txt" ] || { echo "no commands listed"; status=1; }

# The settings scripts/run.sh takes from the environment: the names and patterns of its `case`.
run="$src/scripts/run.sh"
for name in $(sed -n 's/^\(QV_[A-Z0-9_]*\):STRING=.*/\1/p' "$build/CMakeCache.txt"); do
  case $name in
    QV_TEST_PROGRAM_LIMIT) continue ;;
  esac
  if ! grep -Eq "(^|[ |])${name}([ |)]|$)" "$run" && ! { [[ $name == QV_XBOX_* ]] && grep -q 'QV_XBOX_\*' "$run"; }; then
    echo "scripts/run.sh does not pass the build setting $name on from the environment"
    status=1
  fi
done
exit "$status"
