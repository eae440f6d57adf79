#!/usr/bin/env bash
# The include check (cmake/check_includes.cmake) over a small made-up tree: a ground-floor module `base` below base/src
# and a module `json` above it. Each case runs the check for one target over one file and compares its verdict.
#   include_check_test.sh <source folder> <scratch folder>
set -euo pipefail
src=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/base/src/base" "$dir/core/src/json"
trap 'rm -rf "$dir"' EXIT
echo '#pragma once' >"$dir/base/src/base/error.h"
echo '#pragma once' >"$dir/core/src/json/value.h"
cat >"$dir/modules.cmake" <<MAP
set(QV_GROUND "$dir/base/src")
set(QV_MODULES qv_base qv_json)
set(QV_ROOT_qv_base "$dir/base/src")
set(QV_DIR_qv_base "$dir/base/src/base")
set(QV_ROOT_qv_json "$dir/core/src")
set(QV_DIR_qv_json "$dir/core/src/json")
MAP

status=0
# case: target, allowed modules, the file's include, expected verdict (ok, or a phrase of the failure)
check() {
  local target=$1 allowed=$2 inc=$3 want=$4
  local file="$dir/case.cpp"
  printf '#include "%s"\n' "$inc" >"$file"
  echo "$file" >"$dir/files"
  rm -f "$dir/ok"
  local got
  if out=$(cmake "-DTARGET=$target" "-DALLOWED=$allowed" "-DMAP=$dir/modules.cmake" "-DFILES=$dir/files" \
             "-DSTAMP=$dir/ok" -P "$src/cmake/check_includes.cmake" 2>&1); then
    got=ok
    [ -f "$dir/ok" ] || { echo "$target including $inc: passed without its stamp"; status=1; }
  else
    got=$out
  fi
  if [ "$want" = ok ] && [ "$got" != ok ]; then
    echo "$target including $inc (allowed $allowed): expected to pass, got: $got"
    status=1
  elif [ "$want" != ok ] && [[ "$got" != *"$want"* ]]; then
    echo "$target including $inc (allowed $allowed): expected a failure naming \"$want\", got: $got"
    status=1
  fi
}
check qv_base qv_base base/error.h ok
check qv_base qv_base,qv_json json/value.h "is on the ground floor"
check qv_base qv_base json/value.h "does not declare"
check qv_json qv_json,qv_base base/error.h ok
check qv_json qv_json json/value.h ok
check qv_json qv_json base/error.h "does not declare"
# a test program (no module of its own) beside base may use what it declares
check test_base qv_base,qv_json json/value.h ok
# includes that name no module (system or generated headers) are not checked, on the ground floor too
check qv_base qv_base gtest/gtest.h ok
exit $status
