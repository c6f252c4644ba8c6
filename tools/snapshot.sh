#!/usr/bin/env bash
# Runs a zelka binary on every job the project keeps (examples, end-to-end,
# robust, thread-count, progress, benchmark and fuzz-seed jobs) and stores,
# per job, the exit status, the listing and every file the run wrote, with
# the clock readings masked (the date and time lines and elapsed times of
# the listing, the date and time of the plot header).  Two snapshots of the
# same jobs compare with `diff -r`: structure and speed work must leave them
# byte-identical.
#
#   tools/snapshot.sh BINARY OUTDIR [JOB ...]
#
# Without JOB arguments all kept jobs are run.  OMP_NUM_THREADS and the
# other variables of the environment are passed on to the runs.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 BINARY OUTDIR [JOB ...]" >&2
  exit 2
fi
bin=$(realpath "$1")
out=$2
shift 2
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
if [ $# -eq 0 ]; then
  set -- examples/*.job tests/e2e/*.job tests/robust/*.job tests/threads/*.job tests/progress/*.job bench/*.job \
    tests/fuzz/fuzz_job/*.job
fi
mkdir -p "$out"
out=$(realpath "$out")

run_one() {
  local job=$1
  local name
  name=$(echo "${job%.job}" | tr '/' '_')
  local d="$out/$name"
  rm -rf "$d"
  # The working directory is one level below copies of examples/ and
  # tests/mess/, so that the measured-file names of the jobs
  # ("../examples/...", "../mess/...") resolve.
  mkdir -p "$d/run"
  cp -r "$top/examples" "$d/examples"
  cp -r "$top/tests/mess" "$d/mess"
  local status=0
  (cd "$d/run" && "$bin" < "$top/$job" > listing 2> stderr) || status=$?
  echo "$status" > "$d/run/status"
  sed -E -i \
    -e 's/^( {31}Date: )[ 0-9][0-9] \. [ 0-9][0-9] \. [ 0-9][0-9]$/\1dd . mm . yy/' \
    -e 's/^( {31}Time: )[ 0-9][0-9] \. [ 0-9][0-9] \. [ 0-9][0-9]$/\1hh . mm . ss/' \
    -e 's/^( CPU-time since program start:) {0,2}[0-9]+(  hours) {0,4}[0-9]+(  minutes) {0,6}[0-9]+\.[0-9][0-9](  seconds)$/\1  h\2    m\3   s.ss\4/' \
    "$d/run/listing"
  local f
  for f in "$d"/run/*.ps "$d"/examples/*.ps "$d"/mess/*.ps; do
    [ -f "$f" ] && sed -E -i 's/^\([0-9]{2} \. [0-9]{2} \. [0-9]{2}\) s$/(dd . mm . yy) s/' "$f"
  done
  # Inputs copied in are not results.
  local sub
  for sub in examples mess; do
    local src="$top/$sub"
    [ "$sub" = mess ] && src="$top/tests/mess"
    for f in "$src"/*; do
      local b
      b=$(basename "$f")
      if [ -f "$d/$sub/$b" ] && cmp -s "$f" "$d/$sub/$b"; then rm -f "$d/$sub/$b"; fi
    done
  done
  return 0
}
export -f run_one
export bin out top
printf '%s\n' "$@" | xargs -P "${SNAPSHOT_JOBS:-4}" -I{} bash -c 'run_one "$@"' _ {}
echo "$# jobs in $out"
