#!/usr/bin/env bash
# The include check (cmake/check_includes.cmake) over a small made-up tree: a ground-floor module `base` below base/src
# and a module `json` above it. Each case runs the check for one target over one file and compares its verdict.
#   include_check_test.sh <source folder> <scratch folder>
set -euo pipefail
src=$1
dir=$2
rm -rf "$dir"
mkdir -p "$dir/base/src/base" "$dir/core/src/json" "$dir/platform/x11" "$dir/app/src/capture" "$dir/app/src/folders" \
  "$dir/app/src/app" "$dir/consoles/xbox/lib" "$dir/consoles/xbox/records" "$dir/consoles/xbox/tests/support"
trap 'rm -rf "$dir"' EXIT
echo '#pragma once' >"$dir/base/src/base/error.h"
echo '#pragma once' >"$dir/core/src/json/value.h"
for f in platform/x11/x11.h app/src/capture/state.h app/src/folders/folders.h app/src/app/app.h consoles/xbox/lib/context.h \
  consoles/xbox/records/settings.h consoles/xbox/tests/support/fake.h; do
  echo '#pragma once' >"$dir/$f"
done
# the floors between roots: modules named by their folders (qv_<last folder>), the tree's top given
{
  echo "set(QV_GROUND \"$dir/base/src\")"
  echo "set(QV_TOP \"$dir\")"
  echo "set(QV_MODULES qv_base qv_json qv_x11 qv_capture qv_folders qv_app qv_xbox_lib qv_xbox_records qv_xbox_fake)"
  for m in "qv_base base/src base/src/base" "qv_json core/src core/src/json" "qv_x11 platform platform/x11" \
    "qv_capture app/src app/src/capture" "qv_folders app/src app/src/folders" "qv_app app/src app/src/app" \
    "qv_xbox_lib consoles consoles/xbox/lib" "qv_xbox_records consoles consoles/xbox/records" \
    "qv_xbox_fake consoles/xbox/tests consoles/xbox/tests/support"; do
    set -- $m
    echo "set(QV_ROOT_$1 \"$dir/$2\")"
    echo "set(QV_DIR_$1 \"$dir/$3\")"
  done
} >"$dir/modules.cmake"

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
    # CMake folds a message's lines: compare with its white space squeezed
    got=$(printf '%s' "$out" | tr -s ' \n' '  ')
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
# the floors between roots hold for declared modules too
check qv_x11 qv_x11,qv_capture capture/state.h "a platform stand-in stands on no module of app/, consoles/ or client/"
check qv_x11 qv_x11,qv_json json/value.h ok
check qv_xbox_lib qv_xbox_lib,qv_folders folders/folders.h "the consoles stand on the main program's capture, shell and start"
check qv_xbox_lib qv_xbox_lib,qv_capture capture/state.h ok
check qv_folders qv_folders,qv_xbox_lib xbox/lib/context.h "only the composition root app/src/app reaches into the consoles"
check qv_folders qv_folders,qv_xbox_records xbox/records/settings.h ok
check qv_app qv_app,qv_xbox_lib xbox/lib/context.h ok
# test programs and test support modules may reach across floors (they declare what they use)
check test_folders qv_folders,qv_xbox_lib xbox/lib/context.h ok
check qv_xbox_fake qv_xbox_fake,qv_folders folders/folders.h ok
exit $status
