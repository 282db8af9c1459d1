#!/usr/bin/env bash
# The comparison alone, build against build: `qmk /SINCE:D000101 /REPORT` in the work folder that
# report_bench.sh made with each build (its tree, D000101 and the file of its last report run),
# with every section and with none (which leaves reading the files, their companions and the
# chain). Runs alternate between the builds on one CPU; medians of wall time, and each build's
# time as a multiple of the first one's.
#
#   tests/bench/compare_bench.sh LABEL=BUILD_DIR:WORKDIR...     RUNS=21 CPU=13 by default
set -euo pipefail
runs=${RUNS:-21}
cpu=${CPU:-13}
[ $# -gt 0 ] || { echo "usage: $0 LABEL=BUILD_DIR:WORKDIR..." >&2; exit 2; }
samples=$(mktemp -d)
trap 'rm -rf "$samples"' EXIT
for entry in "$@"; do
  rest=${entry#*=} build=${rest%%:*} work=${rest#*:}
  mkdir -p "$work/home/none"
  "$build/qm_write_config" "$work/home/none/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\none\' pcName=PC1 \
    reportModified=N reportNew=N reportMissing=N
done
# timed LABEL KIND FOLDER WORKDIR BUILD_DIR: one run; appends its milliseconds (tenths).
timed() {
  local start end
  start=$(date +%s%N)
  (cd "$3" && QUILLMARK_DRIVES="C=$4/tree;D=$4/home,removable" taskset -c "$cpu" setsid -w "$5/qmk" \
    /SINCE:D000101 /REPORT </dev/null >"$samples/out" 2>&1) || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 100000 ))" >>"$samples/$1.$2"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print ((NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) / 10 }'; }
for _ in $(seq "$runs"); do
  for entry in "$@"; do
    label=${entry%%=*} rest=${entry#*=}
    build=${rest%%:*} work=${rest#*:}
    timed "$label" all "$work/home" "$work" "$build"
    grep -q '^ QMK: .* since D000101.QMK' "$samples/out" || { echo "$label made no report:" >&2; cat "$samples/out" >&2; exit 1; }
    timed "$label" none "$work/home/none" "$work" "$build"
  done
done
printf '%-8s %10s %16s %12s %8s\n' build "all ms" "no sections ms" "sections ms" "ratio"
first=
for entry in "$@"; do
  label=${entry%%=*}
  all=$(median <"$samples/$label.all")
  none=$(median <"$samples/$label.none")
  first=${first:-$all}
  awk -v l="$label" -v a="$all" -v n="$none" -v f="$first" 'BEGIN { printf "%-8s %10.1f %16.1f %12.1f %7.2fx\n", l, a, n, a - n, a / f }'
done
