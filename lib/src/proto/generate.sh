#!/bin/sh
# Regenerates the nanopb sources of takion.proto beside the library's sources:
#   lib/src/rovend/takion.pb.h and lib/src/takion.pb.c
# Run after changing takion.proto; commit the results with it. Needs Debian's nanopb package (its generator runs
# under /usr/bin/python3, not whatever python3 comes first on PATH). OUT_DIR=<folder> writes both files there instead.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${OUT_DIR:-}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"
/usr/bin/python3 /usr/bin/nanopb_generator.py -q -D "$tmp" -Q '#include "rovend/%s"' takion.proto
if [ -n "$out" ]; then
  cp "$tmp/takion.pb.h" "$tmp/takion.pb.c" "$out/"
else
  cp "$tmp/takion.pb.h" "$here/../rovend/takion.pb.h"
  cp "$tmp/takion.pb.c" "$here/../takion.pb.c"
fi
