#!/usr/bin/env bash
# The host report against the classic report for one comparison of many changes: `qmk
# /SINCE:BASE /REPORT:-` with and without `/HOST`, comparing a tree's tracker file with the one
# saved before every file's time was changed (FILES files in FOLDERS folders, all modified). The
# host report merges twice (a counting pass for its totals and rollup, then the entries) and
# looks up every file's host name; the classic report merges once. Medians of wall time over
# RUNS interleaved rounds, the report going to /dev/null.
#
#   tests/bench/host_report.sh [BUILD_DIR] [WORKDIR]   RUNS=5 FILES=200000 FOLDERS=2000 CPUS=0-3 by default
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath -m "${1:-$src/build-bench}")
work=$(realpath -m "${2:-/tmp/qm-host-report-bench}")
runs=${RUNS:-5}
files=${FILES:-200000}
folders=${FOLDERS:-2000}
cpus=${CPUS:-0-3}
if [ ! -x "$build/qmk" ] || [ ! -x "$build/tests/bench/scan_bench" ] || [ ! -x "$build/qm_write_config" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
  cmake --build "$build" --target qmk scan_bench qm_write_config >/dev/null
fi
qmk=$build/qmk
tree=$work/tree
home=$work/home
drives="C=$tree;D=$home,removable"
if [ ! -f "$work/ready.$files.$folders" ]; then
  rm -rf "$work"
  mkdir -p "$home/PC1"
  "$build/tests/bench/scan_bench" tree "$tree" "$folders" "$files"
  "$build/qm_write_config" "$home/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\' pcName=PC1
  (cd "$home" && QUILLMARK_DRIVES=$drives setsid -w "$qmk" /SCAN /QUIET </dev/null)
  mv "$home/PC1"/D*.QMK "$home/PC1/BASE.QMK"
  mv "$home/PC1"/D*.QMN "$home/PC1/BASE.QMN"
  mv "$home/PC1"/D*.QMD "$home/PC1/BASE.QMD"
  find "$tree" -type f -exec touch -d '2001-02-03 04:05:06' {} +
  (cd "$home" && QUILLMARK_DRIVES=$drives setsid -w "$qmk" /SCAN /QUIET </dev/null)
  touch "$work/ready.$files.$folders"
fi
median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }
run() {  # the wall time of one report, in seconds
  local start end
  start=$(date +%s.%N)
  (cd "$home" && QUILLMARK_DRIVES=$drives taskset -c "$cpus" setsid -w "$qmk" /SINCE:BASE /QUIET /REPORT:- "$@" \
     </dev/null >/dev/null 2>&1) || [ $? -lt 8 ]
  end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
run >/dev/null; run /HOST >/dev/null
: >"$work/classic"; : >"$work/host"
for _ in $(seq "$runs"); do
  run >>"$work/classic"
  run /HOST >>"$work/host"
done
printf 'classic report: %.3f s   host report: %.3f s   (%s changes, median of %s)\n' \
  "$(median <"$work/classic")" "$(median <"$work/host")" "$files" "$runs"
