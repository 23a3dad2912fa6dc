#!/usr/bin/env bash
# Runs every libFuzzer target of a fuzz build for a bounded time and fails on
# any finding.  Each target starts from a scratch copy of its committed seed
# corpus (the committed files are never written) and runs alongside the
# others, so the whole run takes about SECONDS.
#   fuzz/run_fuzzers.sh BUILD_DIR SECONDS
# BUILD_DIR is a build configured with -DPIXHARBOR_BUILD_FUZZ=ON and clang
# (see fuzz/CMakeLists.txt).  Prints the executions and findings of each
# target; findings and logs stay in a scratch folder whose path is printed.
set -euo pipefail

if [[ $# -ne 2 || ! "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
targets=(fuzz_page_scan fuzz_size_fields fuzz_page_lines fuzz_version_record fuzz_file_name fuzz_jpeg_scans fuzz_text
         fuzz_worker_answer)

# Undefined behaviour is built to stop the target; a stack makes the report
# readable.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/pixharbor-fuzz.XXXXXX")
failed=0
pids=()
for t in "${targets[@]}"; do
  exe="$build/bin/$t"
  if [[ ! -x "$exe" ]]; then
    echo "$t: not built ($exe missing); build the target pixharbor_fuzzers" >&2
    failed=1
    continue
  fi
  work="$scratch/$t"
  mkdir -p "$work/corpus" "$work/findings"
  cp -R "$here/corpus/$t/." "$work/corpus/"
  (
    set +e
    "$exe" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix="$work/findings/" "$work/corpus" >"$work/log" 2>&1
    echo $? >"$work/status"
  ) &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid"; done

printf '%-22s %14s  %s\n' target executions findings
for t in "${targets[@]}"; do
  work="$scratch/$t"
  [[ -f "$work/status" ]] || continue
  status=$(cat "$work/status")
  executions=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$work/log" | tail -n 1)
  findings=$(find "$work/findings" -type f | wc -l)
  # A target that stopped with an error but left no reproducer (a failed
  # start, a sanitizer report outside an input) still counts as a finding.
  if [[ "$status" -ne 0 && "$findings" -eq 0 ]]; then findings=1; fi
  printf '%-22s %14s  %s\n' "$t" "${executions:-?}" "$findings"
  if [[ "$findings" -ne 0 ]]; then
    failed=1
    find "$work/findings" -type f -printf '  reproducer: %p\n'
    echo "  log: $work/log (exit status $status); the end of it:"
    tail -n 40 "$work/log" | sed 's/^/    /'
  fi
done

if [[ "$failed" -ne 0 ]]; then
  echo "fuzzing found faults; everything is kept in $scratch" >&2
  exit 1
fi
rm -rf "$scratch"
