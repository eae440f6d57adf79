#!/bin/sh
# Writes the nanopb sources of takion.proto, takion.pb.h and takion.pb.c, into the folder OUT_DIR (the build runs it
# whenever takion.proto changes). Needs Debian's nanopb package (its generator runs under /usr/bin/python3, not
# whatever python3 comes first on PATH).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
out=${OUT_DIR:?OUT_DIR names the folder for the generated files}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$here"
/usr/bin/python3 /usr/bin/nanopb_generator.py -q -D "$tmp" -Q '#include "rovend/%s"' takion.proto
mkdir -p "$out"
cp "$tmp/takion.pb.h" "$tmp/takion.pb.c" "$out/"
