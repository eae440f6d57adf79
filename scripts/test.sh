#!/usr/bin/env bash
# Installs what is missing, checks the benchmarks' includes, builds every test and the fuzz targets with
# AddressSanitizer + UndefinedBehaviorSanitizer, runs the tests while the stress-test programs are built with
# ThreadSanitizer, runs those, then runs the fuzz targets over their seeds and for 5 s each. Ends with a table of its
# stages (wall and CPU time), the 25 slowest tests and one line that adds up every CTest run's results. Arguments are
# handed to the main CTest run (for example -L json).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/stages.sh
qv_stages_begin

qv_stage "set-up (packages, npm)" bash scripts/setup.sh
# compile results are shared between checkouts in different folders
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
export TZ=UTC
build=${QV_TEST_BUILD:-build/test}
tsan=${QV_TSAN_BUILD:-build/tsan}
# One CTest test per test program (GoogleTest's own sharding splits the long ones): a program's start, its private X
# server, sound daemon or browser and its suite set-ups are paid once instead of once per case. Many of them mostly
# wait (for their browser, X server or peers) or run for a time of their own (a game's script, a stream), so CTest runs
# more than one per core: four per core on a small machine (on two cores, eight at once ended the tests about a minute
# sooner than six), six more than the cores on a large one.
cores=$(nproc)
test_jobs=${QV_TEST_JOBS:-$((cores * 4 < cores + 6 ? cores * 4 : cores + 6))}
# -g1: line tables for the sanitizers' reports, without the full debug information that slows every compile and link;
# -DQV_WERROR=ON: a new compiler warning fails the run
common=(-G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DQV_TESTS=ON -DQV_TEST_PROGRAMS=ON -DQV_WERROR=ON)
# The AddressSanitizer build with clang: it compiles in a bit over half of GCC's CPU time, and the fuzz targets share
# its libraries instead of a build of their own. The ThreadSanitizer build stays with GCC, whose runtime the
# suppressions of cmake/test_main.cpp were written for.
clang=(-DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19)

status=0
# The benchmarks are not built here, but their include checks run in a folder configured as docs/benchmarks.md says
# (a few seconds, nothing compiled), so a benchmark that breaks the module rule fails the run (after the tests).
bench_ok=0
bench=${QV_BENCH_CHECK_BUILD:-build/bench-includes}
qv_stage "benchmarks' include check" \
  bash -c 'cmake -S . -B "$0" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BENCH=ON -DQV_TESTS=OFF >/dev/null &&
           cmake --build "$0" --target bench_includes' "$bench" || bench_ok=$?
qv_stage "sanitizer build (ASan + UBSan, fuzz targets)" \
  bash -c 'cmake -S . -B "$0" "${@}" >/dev/null && cmake --build "$0"' "$build" "${common[@]}" "${clang[@]}" \
  -DQV_SANITIZE=ON -DQV_FUZZ=ON || status=$?
# The ThreadSanitizer build runs beside the tests at the lowest priority: many tests mostly wait (for their browser, X
# server or peers), and the compilers take the cores they leave idle. Its stress tests run once the other tests are
# done, on a machine of their own.
qv_stage_bg "ThreadSanitizer build (beside the tests)" \
  bash -c 'cmake -S . -B "$0" "${@}" >/dev/null && cmake --build "$0" --target tsan_tests -j "$(nproc)"' \
  "$tsan" "${common[@]}" -DQV_TSAN=ON
# A fresh folder has no timings of its own, and CTest would start the tests in the order the folders declare them,
# leaving the long page tests of the last folders to run alone at the end: start from CI's recorded times instead
# (scripts/test_costs.txt, "name runs seconds" as CTest writes them; a test not listed there starts last).
costs="$build/Testing/Temporary/CTestCostData.txt"
if [ "$status" -eq 0 ] && [ ! -f "$costs" ]; then
  mkdir -p "$(dirname "$costs")"
  cp scripts/test_costs.txt "$costs"
fi
if [ "$status" -eq 0 ]; then
  qv_ctest "tests (ASan + UBSan)" "$build" --output-on-failure -j"$test_jobs" -LE '^fuzz$' "$@" || status=$?
fi

tsan_ok=0
qv_stage_join || tsan_ok=$?
if [ "$tsan_ok" -eq 0 ]; then
  qv_ctest "ThreadSanitizer tests" "$tsan" -L tsan --output-on-failure -j"$test_jobs" || tsan_ok=$?
fi

fuzz_ok=0
if [ "$status" -eq 0 ]; then
  qv_ctest "fuzz targets (seeds, then 5 s each)" "$build" -L '^fuzz$' --output-on-failure -j"$(nproc)" || fuzz_ok=$?
fi

if [ "$status" -ne 0 ]; then
  echo "Build or tests failed (see above)" >&2
  exit "$status"
fi
if [ "$bench_ok" -ne 0 ]; then
  echo "The benchmarks' include check failed (see above)" >&2
  exit "$bench_ok"
fi
if [ "$fuzz_ok" -ne 0 ]; then
  echo "Fuzz targets failed (see above)" >&2
  exit "$fuzz_ok"
fi
if [ "$tsan_ok" -ne 0 ]; then
  echo "ThreadSanitizer stress tests failed (see above)" >&2
  exit "$tsan_ok"
fi
