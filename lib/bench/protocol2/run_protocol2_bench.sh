#!/bin/sh
# Runs the protocol benchmarks of both crypto back-ends one after the other, so that their figures are printed side by
# side in one run. Usage: run_protocol2_bench.sh <build folder configured with -DQV_BENCH=ON -DCMAKE_BUILD_TYPE=Release>
set -eu
bin=${1:?build folder}/bin
echo "== OpenSSL back-end"
"$bin/bench_protocol2" --benchmark_counters_tabular=true
echo
echo "== Mbed TLS back-end"
"$bin/bench_protocol2_mbedtls" --benchmark_counters_tabular=true --benchmark_filter='Takion|Gmac|Decrypt'
