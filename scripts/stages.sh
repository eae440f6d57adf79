# Stage accounting for the build-and-test scripts (sourced, not run): each stage's wall time and the CPU time of the
# processes it ran, printed as one table when the script ends, with the slowest tests of every CTest run and one
# closing line that adds up their results.
#   qv_stage NAME CMD...   runs CMD as stage NAME; its exit status is returned (and recorded), never raised
#   qv_ctest NAME CMD...   a stage that runs CTest: its summary and the build folder's test times are kept for the end
#   qv_stage_bg NAME CMD...  starts CMD as stage NAME beside the stages that follow, at the lowest CPU priority (one at
#                          a time); qv_stage_join waits for it, prints its output and returns its exit status (a
#                          foreground stage during which it ends counts its CPU time too)
#   qv_stage_report        prints the table (installed as the EXIT trap by qv_stages_begin)

qv_stage_names=()
qv_stage_walls=()
qv_stage_cpus=()
qv_stage_codes=()
qv_ctest_dirs=()
qv_ctest_logs=()
qv_clk_tck=$(getconf CLK_TCK)
qv_run_start=$(date +%s.%N)

# CPU seconds (user + system) of this shell's children (or those of the shell PID) that have ended and been waited for:
# the compilers under ninja and the tests under CTest count, as do their own waited-for children.
qv_children_cpu() {
  local stat
  stat=$(</proc/"${1:-$$}"/stat)
  stat=${stat##*) }
  # fields after "(comm) ": state is 3rd overall, so cutime and cstime (16th and 17th overall) are the 14th and 15th here
  awk -v tck="$qv_clk_tck" '{printf "%.1f", ($14 + $15) / tck}' <<<"$stat"
}

qv_stage() {
  local name=$1
  shift
  local t0 c0 rc=0
  t0=$(date +%s.%N)
  c0=$(qv_children_cpu)
  echo "== $name"
  "$@" || rc=$?
  qv_stage_names+=("$name")
  qv_stage_walls+=("$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN{printf "%.0f", b - a}')")
  qv_stage_cpus+=("$(awk -v a="$c0" -v b="$(qv_children_cpu)" 'BEGIN{printf "%.0f", b - a}')")
  qv_stage_codes+=("$rc")
  return "$rc"
}

qv_bg_name=
qv_bg_pid=
qv_bg_out=
qv_bg_record=
qv_stage_bg() {
  qv_bg_name=$1
  shift
  qv_bg_out=$(mktemp)
  qv_bg_record=$(mktemp)
  echo "== $qv_bg_name (beside the next stages, at low priority: its output follows when it has ended)"
  (
    # this subshell's own PID: inside a command substitution $BASHPID would name the substitution's
    me=$BASHPID
    t0=$(date +%s.%N)
    c0=$(qv_children_cpu "$me")
    rc=0
    nice -n 19 "$@" >"$qv_bg_out" 2>&1 || rc=$?
    echo "$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN{printf "%.0f", b - a}')" \
      "$(awk -v a="$c0" -v b="$(qv_children_cpu "$me")" 'BEGIN{printf "%.0f", b - a}')" "$rc" >"$qv_bg_record"
  ) &
  qv_bg_pid=$!
}

qv_stage_join() {
  local wall=0 cpu=0 rc=1
  wait "$qv_bg_pid" || true
  qv_bg_pid=
  echo "== $qv_bg_name (its output)"
  cat "$qv_bg_out"
  read -r wall cpu rc <"$qv_bg_record" || true
  rm -f "$qv_bg_out" "$qv_bg_record"
  qv_stage_names+=("$qv_bg_name")
  qv_stage_walls+=("$wall")
  qv_stage_cpus+=("$cpu")
  qv_stage_codes+=("$rc")
  return "$rc"
}

# qv_ctest NAME BUILD_DIR CTEST_ARGS...: CTest over BUILD_DIR as a stage, its output kept to read the summary.
qv_ctest() {
  local name=$1 dir=$2
  shift 2
  local log
  log=$(mktemp)
  qv_ctest_dirs+=("$dir")
  qv_ctest_logs+=("$log")
  local rc=0
  qv_stage "$name" bash -c 'set -o pipefail; ctest --test-dir "$0" "$@" 2>&1 | tee "'"$log"'"' "$dir" "$@" || rc=$?
  return "$rc"
}

qv_minutes() { awk -v s="$1" 'BEGIN{printf "%dm%02ds", s / 60, s % 60}'; }

# The failed tests of every CTest run, each with the lines that say why (test failures, sanitizer reports and their
# summaries, a reached time limit) and the end of its output, read from the build folder's LastTest.log: a CI log
# that keeps only its last lines still tells which test failed and how.
qv_failed_report() {
  local i name any=0 shown=0
  for i in "${!qv_ctest_logs[@]}"; do
    local dir=${qv_ctest_dirs[$i]} log=${qv_ctest_dirs[$i]}/Testing/Temporary/LastTest.log
    while read -r name; do
      [ -n "$name" ] || continue
      if [ "$any" -eq 0 ]; then
        echo
        echo "== Failed tests"
        any=1
      fi
      # every failed test is named; the first three of the run with the lines that say why
      shown=$((shown + 1))
      if [ "$shown" -gt 3 ]; then
        echo "-- $name ($(basename "$dir")): its output is in the log above"
        continue
      fi
      echo "-- $name ($(basename "$dir"))"
      [ -f "$log" ] || continue
      # the test's own output: from its "Testing: name" header to its "<end of output>"
      awk -v t="$name" '$0 ~ "^[0-9]+/[0-9]+ Testing: " && $3 == t {on=1; next}
        on == 1 && /^Output:/ {on=2; getline; next} on == 2 && /^<end of output>/ {exit} on == 2' "$log" \
        >"$log.one" || true
      grep -E -A3 'Failure|FAILED|SUMMARY: |WARNING: ThreadSanitizer|ERROR: AddressSanitizer|runtime error:|time limit of' \
        "$log.one" | head -n 40 || true
      echo "   ... the output's last lines:"
      tail -n 12 "$log.one"
      rm -f "$log.one"
    done < <(sed -nE 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) .*(\*\*\*|Failed|Exception|Timeout).*/\1/p' "${qv_ctest_logs[$i]}" \
      | sort -u)
  done
}

qv_stage_report() {
  local status=$?
  local i total passed=0 failed=0
  total=$(awk -v a="$qv_run_start" -v b="$(date +%s.%N)" 'BEGIN{printf "%.0f", b - a}')
  qv_failed_report
  echo
  echo "== Stages (wall time, CPU time of the stage's processes; $(nproc) cores)"
  printf '%-44s %10s %10s %6s\n' stage wall cpu exit
  for i in "${!qv_stage_names[@]}"; do
    printf '%-44s %10s %10s %6s\n' "${qv_stage_names[$i]}" "$(qv_minutes "${qv_stage_walls[$i]}")" \
      "$(qv_minutes "${qv_stage_cpus[$i]}")" "${qv_stage_codes[$i]}"
  done
  printf '%-44s %10s\n' "whole run" "$(qv_minutes "$total")"
  if [ "${#qv_ctest_dirs[@]}" -gt 0 ]; then
    echo
    echo "== The 25 slowest tests (seconds, from each build folder's CTest timings)"
    # The list ends with sed, not head: head stops reading at line 25, and sort, still writing, would die of SIGPIPE,
    # which pipefail and this trap's set -e would make the whole run's exit code.
    local seen=" "
    for i in "${!qv_ctest_dirs[@]}"; do
      local cost="${qv_ctest_dirs[$i]}/Testing/Temporary/CTestCostData.txt"
      # a folder's timings once, however many CTest runs it had
      [ -f "$cost" ] && [[ "$seen" != *" $cost "* ]] || continue
      seen+="$cost "
      # lines "name runs average" up to the "---" that starts the failed list
      awk -v b="$(basename "${qv_ctest_dirs[$i]}")" '/^---/{exit} NF==3{printf "%10.1f  %s (%s)\n", $3, $1, b}' "$cost"
    done | sort -rn | sed -n '1,25p'
    for i in "${!qv_ctest_logs[@]}"; do
      local line
      line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "${qv_ctest_logs[$i]}" | tail -n 1 || true)
      if [ -n "$line" ]; then
        local f n
        f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        n=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
        passed=$((passed + n - f))
        failed=$((failed + f))
      fi
      rm -f "${qv_ctest_logs[$i]}"
    done
    echo
    echo "tests: $passed passed, $failed failed"
  fi
  return "$status"
}

qv_stages_begin() {
  trap qv_stage_report EXIT
}
