#!/usr/bin/env bash
# What the host names cost, build against build: the comparison alone (`qmk /SINCE:D000101
# /REPORT`) and the daily scan with its report and change list (`qmk /SCAN /QUIET /REPORT
# /CHANGES:X`) with and without the earlier scan's name file, each build in the work folder that
# report_bench.sh made with it (its tree, its D000101.QMK and .QMN). Runs alternate between the
# builds; medians of wall time and peak memory.
#
#   tests/bench/names_bench.sh LABEL=BUILD_DIR:WORKDIR...     RUNS=11 CPU=13 by default
set -euo pipefail
runs=${RUNS:-11}
cpu=${CPU:-13}
[ $# -gt 0 ] || { echo "usage: $0 LABEL=BUILD_DIR:WORKDIR..." >&2; exit 2; }
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
# timed LABEL KIND WORKDIR COMMAND...: one run in WORKDIR/home; appends "ms peak-KiB".
timed() {
  local label=$1 kind=$2 work=$3 start end
  shift 3
  start=$(date +%s%N)
  (cd "$work/home" && QUILLMARK_DRIVES="C=$work/tree;D=$work/home,removable" /usr/bin/time -o "$samples/time" -f '%M' \
    taskset -c "$cpu" setsid -w "$@" </dev/null >"$samples/out" 2>&1) || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -1 "$samples/time")" >>"$samples/$label.$kind"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for _ in $(seq "$runs"); do
  for entry in "$@"; do
    label=${entry%%=*} rest=${entry#*=}
    build=${rest%%:*} work=${rest#*:}
    pc=$work/home/PC1
    timed "$label" compare "$work" "$build/qmk" /SINCE:D000101 /REPORT
    for names in with without; do
      find "$pc" -name 'D*.QM?' ! -name 'D000101.*' -delete
      rm -f "$work/home/X"
      [ $names = without ] && mv "$pc/D000101.QMN" "$samples/held.QMN"
      timed "$label" "$names" "$work" "$build/qmk" /SCAN /QUIET /REPORT /CHANGES:X
      [ $names = without ] && mv "$samples/held.QMN" "$pc/D000101.QMN"
    done
  done
done
printf '%-8s %12s %14s %14s %10s %10s\n' build "compare ms" "with KiB" "without KiB" "names KiB" "name file"
for entry in "$@"; do
  label=${entry%%=*} rest=${entry#*=} work=${rest#*:}
  c=$(cut -d' ' -f1 "$samples/$label.compare" | median)
  w=$(cut -d' ' -f2 "$samples/$label.with" | median)
  o=$(cut -d' ' -f2 "$samples/$label.without" | median)
  share=$(awk -v n="$(stat -c %s "$work/home/PC1/D000101.QMN")" -v t="$(stat -c %s "$work/home/PC1/D000101.QMK")" \
    'BEGIN { printf "%.1f%%", 100 * n / t }')
  printf '%-8s %12s %14s %14s %10s %10s\n' "$label" "$c" "$w" "$o" "$((w - o))" "$share"
done
