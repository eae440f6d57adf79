#!/usr/bin/env bash
# Installs what is missing, builds a program in Release and starts it with the given arguments: the main program by
# default, the remote-play client when the first argument is "rovend" (`bash scripts/run.sh rovend [arguments]`).
#
# The build's service settings are taken from the environment when set, for example an own translation server:
# `QV_TRANSLATE_ORIGIN=https://translate.example.org bash scripts/run.sh`. They are the addresses and keys that the
# README names (the maker's, PSN's, STUN's and every QV_XBOX_* value); a value given once stays in the build folder
# until it is given again. The terminal shows the build's progress; what the compilers say goes to <build>/build.log,
# and the failing steps' part of it is shown when the build fails.
set -euo pipefail
cd "$(dirname "$0")/.."
program=quorvel
if [[ ${1:-} == quorvel || ${1:-} == rovend ]]; then
  program=$1
  shift
fi
bash scripts/setup.sh
build=${QV_RUN_BUILD:-build/release}
mkdir -p "$build"

settings=()
names=()
for name in $(compgen -e); do
  case $name in
    QV_TRANSLATE_ORIGIN | QV_SITE_ORIGIN | QV_TOKEN_PREFIX | QV_SERVICE_ORIGIN | QV_MAKER_ORIGIN | \
      QV_CLIENT_DOWNLOAD_ORIGIN | QV_UPDATE_KEY | QV_UPDATE_PAGE | QV_PSN_SERVICE | QV_PSN_REDIRECT_PAGE | \
      QV_PSN_CLIENT_ID | QV_PSN_CLIENT_SECRET | QV_PSN_WEB_API_HOST | QV_PSN_PUSH_LOOKUP_HOST | QV_PSN_ACCOUNT_HOST | \
      QV_STUN_PRIMARY_HOST | QV_STUN_HOSTS | QV_STUN_LIST_IPV4_URL | QV_STUN_LIST_IPV6_URL | QV_XBOX_*)
      settings+=("-D$name=${!name}")
      names+=("$name")
      ;;
  esac
done

configure_log="$build/configure.log"
if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_TESTS=OFF "${settings[@]}" >"$configure_log" 2>&1; then
  cat "$configure_log" >&2
  echo "run.sh: configuring $build failed (above; also in $configure_log)" >&2
  exit 1
fi
# A name the build does not declare is kept by CMake without a type: a misspelt QV_XBOX_ value, say.
for name in "${names[@]}"; do
  if grep -q "^$name:UNINITIALIZED=" "$build/CMakeCache.txt"; then
    echo "run.sh: $name is not a setting of this build; it changes nothing" >&2
  fi
done

# Ninja's step lines ("[12/320] Building CXX object …") and its "no work to do"; on a terminal one line, redrawn.
progress() {
  local line cols shown=0
  cols=$(tput cols 2>/dev/null || echo 100)
  while IFS= read -r line; do
    [[ $line =~ ^\[[0-9]+/[0-9]+\]\  || $line == "ninja: no work to do." ]] || continue
    if [ -t 1 ]; then
      printf '\r\033[K%s' "${line:0:cols-1}"
      shown=1
    else
      printf '%s\n' "$line"
    fi
  done
  if [ "$shown" -eq 1 ]; then printf '\n'; fi
}

log="$build/build.log"
echo "run.sh: building $program in $build (the compilers' output: $log)"
if ! cmake --build "$build" --target "$program" 2>&1 | tee "$log" | progress; then
  # The failing steps: from ninja's first "FAILED:" on, without the step lines of the others.
  sed -n '/^FAILED: /,$p' "$log" | grep -Ev '^\[[0-9]+/[0-9]+\] ' >&2 || cat "$log" >&2
  echo "run.sh: the build failed (the whole output: $log)" >&2
  exit 1
fi
exec "$build/bin/$program" "$@"
