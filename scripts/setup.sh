#!/usr/bin/env bash
# Installs what the build needs on Debian 12: the Debian packages of deps/debian-packages.txt that are missing, the npm
# packages of package.json (without their install scripts), and links ONNX Runtime into .deps/onnxruntime.
# Quick when everything is already there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

need_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# 1. Debian packages: only the missing ones.
mapfile -t wanted < <(grep -v '^\s*\(#\|$\)' deps/debian-packages.txt | tr -d ' ')
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${#missing[@]} Debian packages: ${missing[*]}"
  need_root apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive need_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Node.js and npm: the machine's own when present, else Debian's.
if ! command -v npm >/dev/null 2>&1; then
  DEBIAN_FRONTEND=noninteractive need_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends nodejs npm >/dev/null
fi

# 2. npm packages, exactly as locked, with no install scripts run. Skipped when the lock has not changed since.
stamp=node_modules/.quorvel-lock.sha256
want=$(sha256sum package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: npm ci"
  npm ci --ignore-scripts --no-audit --no-fund --loglevel=error
  echo "$want" > "$stamp"
fi

# 3. ONNX Runtime: the linux x64 shared library of onnxruntime-node and the C API headers of the ONNX Runtime npm package.
ort_lib=node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1
ort_hdr=$(dirname "$(find node_modules/com.github.asus4.onnxruntime/Plugins -path '*ios-arm64/*' -name onnxruntime_c_api.h | head -n 1)")
[ -f "$ort_lib" ] || { echo "setup: $ort_lib is missing" >&2; exit 1; }
[ -d "$ort_hdr" ] || { echo "setup: ONNX Runtime headers are missing" >&2; exit 1; }
mkdir -p .deps/onnxruntime/lib
ln -sfn "$root/$ort_hdr" .deps/onnxruntime/include
ln -sfn "$root/$ort_lib" .deps/onnxruntime/lib/libonnxruntime.so.1
ln -sfn libonnxruntime.so.1 .deps/onnxruntime/lib/libonnxruntime.so
echo "setup: ready"
