#!/usr/bin/env bash
# The daily scan with its change report, `qmk /SCAN /QUIET /REPORT` (scan, save, compare,
# report), beside `mtree -f LISTING -p TREE`, which checks the same tree against a listing of its
# unchanged state, on the scan benchmark's tree of 20,000 folders and 200,000 files with 120
# changed files (40 modified, 40 removed, 40 added). Medians of wall time and peak memory over
# RUNS interleaved rounds after a warm-up run of each, both on the same CPUs. Then the JSON Lines
# change list of 200,000 changes: `qmk /SINCE:BASE /CHANGES:FILE` comparing the tree's tracker
# file with a copy in which every file is modified (its name file kept, bound to it anew and its
# checksum made again), which reads both files and their name files, compares them and writes
# the list. Between the two, the
# comparison of today's tracker file with the earlier one without a scan.
#
#   tests/bench/report_bench.sh [BUILD_DIR] [WORKDIR]     RUNS=5 CPUS=0-3 by default
#
# BUILD_DIR (default build-bench, configured with -DQM_BENCH=ON when missing) must hold qmk and
# tests/bench/scan_bench. The tree, its mtree listing and the earlier tracker file are made once under
# WORKDIR (default /tmp/qm-report-bench) and kept for the next run.
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
# Absolute: qmk runs in its own folder.
build=$(realpath -m "${1:-$src/build-bench}")
work=$(realpath -m "${2:-/tmp/qm-report-bench}")
runs=${RUNS:-5}
cpus=${CPUS:-0-3}
for tool in mtree /usr/bin/time taskset python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (Debian: mtree-netbsd, time, util-linux, python3)" >&2; exit 1; }
done
if [ ! -x "$build/qmk" ] || [ ! -x "$build/tests/bench/scan_bench" ] || [ ! -x "$build/qm_write_config" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
  cmake --build "$build" --target qmk scan_bench qm_write_config >/dev/null
fi
qmk=$build/qmk
tree=$work/tree
home=$work/home          # drive D: (removable, never scanned): QMK.CFG, tracker folder, report
trackers=$home/PC1
listing=$work/listing
drives="C=$tree;D=$home,removable"

if [ ! -f "$work/ready" ]; then
  echo "making the tree, its mtree listing and the earlier tracker file in $work ..."
  rm -rf "$work"
  mkdir -p "$trackers"
  "$build/tests/bench/scan_bench" tree "$tree" 20000 200000
  mtree -c -k type,size,time,mode -p "$tree" >"$listing"
  "$build/qm_write_config" "$home/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\' pcName=PC1
  (cd "$home" && QUILLMARK_DRIVES=$drives setsid -w "$qmk" /SCAN /QUIET </dev/null)
  mv "$trackers"/D*.QMK "$trackers/D000101.QMK"
  mv "$trackers"/D*.QMN "$trackers/D000101.QMN"
  mv "$trackers"/D*.QMD "$trackers/D000101.QMD"
  # Every 1,000th file of the sorted list: 40 get a byte more, 40 go, 40 get a new file beside.
  find "$tree" -type f | LC_ALL=C sort | awk 'NR % 1000 == 1 && ++n <= 120' >"$work/changed"
  n=0
  while read -r file; do
    case $((n / 40)) in
      0) printf x >>"$file" ;;
      1) rm "$file" ;;
      2) printf new >"$(dirname "$file")/added$n.txt" ;;
    esac
    n=$((n + 1))
  done <"$work/changed"
  touch "$work/ready"
fi

# run LABEL COMMAND...: one timed run; appends "wall peak-KiB" to $work/LABEL.
run() {
  local label=$1
  shift
  /usr/bin/time -o "$work/time" -f '%e %M' taskset -c "$cpus" "$@" </dev/null >"$work/$label.out" 2>&1 || true
  tail -1 "$work/time" >>"$work/$label.samples"  # after any "exited with non-zero status" line
}
qmk_report() {
  find "$trackers" -name 'D*.QMK' ! -name D000101.QMK -delete
  rm -f "$home/HARDDRIV.RPT"
  (cd "$home" && QUILLMARK_DRIVES=$drives run qmk setsid -w "$qmk" /SCAN /QUIET /REPORT)
  # A run that made no report times nothing worth comparing.
  grep -q '^ QMK: .* since D000101.QMK' "$work/qmk.out" || { echo "qmk made no report:" >&2; cat "$work/qmk.out" >&2; exit 1; }
}
mtree_check() { run mtree mtree -f "$listing" -p "$tree"; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

rm -f "$work"/*.samples
qmk_report
mtree_check
rm -f "$work"/*.samples
for _ in $(seq "$runs"); do
  qmk_report
  mtree_check
done

files=200000
folders=20001
budget=$(( (40 * files + 100 * folders) / 1024 + 16384 ))
q_wall=$(cut -d' ' -f1 "$work/qmk.samples" | median)
q_peak=$(cut -d' ' -f2 "$work/qmk.samples" | median)
m_wall=$(cut -d' ' -f1 "$work/mtree.samples" | median)
m_peak=$(cut -d' ' -f2 "$work/mtree.samples" | median)
echo "tree: $folders folders, $files files, 120 changed; medians of $runs runs on CPUs $cpus, warm cache"
echo "qmk /SCAN /QUIET /REPORT: $(tail -1 "$work/qmk.out")"
echo "mtree -f:                 $(grep -c . "$work/mtree.out") lines of differences"
awk -v qw="$q_wall" -v mw="$m_wall" -v qp="$q_peak" -v mp="$m_peak" -v b="$budget" 'BEGIN {
  printf "%-26s %8s %10s\n", "", "wall s", "peak MiB"
  printf "%-26s %8.3f %10.1f\n", "qmk /SCAN /QUIET /REPORT", qw, qp / 1024
  printf "%-26s %8.3f %10.1f\n", "mtree -f LISTING -p TREE", mw, mp / 1024
  printf "wall %.2fx mtree (target <= 0.80: %s); peak %.1f MiB (budget %.1f MiB: %s)\n",
         qw / mw, qw <= 0.8 * mw ? "met" : "MISSED", qp / 1024, b / 1024, qp <= b ? "met" : "MISSED"
}'

# The comparison alone: today's tracker file against D000101.QMK without a scan (`/SINCE`), each
# with its name file, files matched by host path, the report of the 120 changes written; and the
# same with every section off, which leaves reading the two files and their names. Wall time in
# milliseconds from the clock, as these runs are short.
mkdir -p "$home/none"
"$build/qm_write_config" "$home/none/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\none\' pcName=PC1 reportModified=N \
  reportNew=N reportMissing=N
compare_run() {
  local start end
  start=$(date +%s%N)
  (cd "$home$2" && QUILLMARK_DRIVES=$drives /usr/bin/time -o "$work/time" -f '%M' taskset -c "$cpus" setsid -w "$qmk" \
    /SINCE:D000101 /REPORT </dev/null >"$work/$1.out" 2>&1) || true
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -1 "$work/time")" >>"$work/$1.samples"
}
compare_run compare ""
compare_run reading /none
grep -q '^ QMK: 40 modified, 40 new, 40 missing .* since D000101.QMK' "$work/compare.out" ||
  { echo "the comparison made no report:" >&2; cat "$work/compare.out" >&2; exit 1; }
rm -f "$work/compare.samples" "$work/reading.samples"
for _ in $(seq "$runs"); do
  compare_run compare ""
  compare_run reading /none
done
c_wall=$(cut -d' ' -f1 "$work/compare.samples" | median)
r_wall=$(cut -d' ' -f1 "$work/reading.samples" | median)
c_peak=$(cut -d' ' -f2 "$work/compare.samples" | median)
awk -v c="$c_wall" -v r="$r_wall" -v p="$c_peak" 'BEGIN {
  printf "qmk /SINCE:D000101 /REPORT: %d ms in all (peak %.1f MiB), %d ms without sections, %d ms the sections\n", c, p / 1024, r, c - r
}'

# The change list: BASE.QMK is the last report run's tracker file, D991231.QMK the same with every
# file two seconds younger, each with its name file.
changes=$work/changes
if [ ! -f "$changes/ready" ]; then
  rm -rf "$changes"
  mkdir -p "$changes/PC1"
  latest=$(find "$trackers" -name 'D*.QMK' ! -name D000101.QMK | head -1)
  cp "$latest" "$changes/PC1/BASE.QMK"
  cp "${latest%.QMK}.QMN" "$changes/PC1/BASE.QMN"
  cp "${latest%.QMK}.QMD" "$changes/PC1/BASE.QMD"
  python3 - "$changes/PC1" <<'EOF_PY'
import struct, sys
folder = sys.argv[1]
data = bytearray(open(folder + "/BASE.QMK", "rb").read())
at = 0
while data[at] != 0xFF:
    at += 82
at += 2
while at < len(data):
    time = struct.unpack_from("<H", data, at + 15)[0]
    struct.pack_into("<H", data, at + 15, time ^ 1)  # two seconds
    at += 26
M = 0xFFFFFFFFFFFFFFFF
def word_hash(b):
    # The name file's hash (tracker/name_file.h): 64-bit words, then the length and a mix.
    b = bytes(b)
    n = len(b)
    b += bytes(-n % 8)
    h = 0x243F6A8885A308D3
    for (w,) in struct.iter_unpack("<Q", b):
        h = ((h ^ w) * 0x9E3779B97F4A7C15) & M
        h = ((h << 31) | (h >> 33)) & M
    h ^= n
    h ^= h >> 33
    h = (h * 0xFF51AFD7ED558CCD) & M
    h ^= h >> 33
    h = (h * 0xC4CEB9FE1A85EC53) & M
    return h ^ (h >> 33)
names = bytearray(open(folder + "/BASE.QMN", "rb").read())
struct.pack_into("<Q", names, 20, word_hash(data))
struct.pack_into("<Q", names, 40, word_hash(names[48:] + names[:40]))
open(folder + "/D991231.QMK", "wb").write(data)
open(folder + "/D991231.QMN", "wb").write(names)
EOF_PY
  "$build/qm_write_config" "$changes/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\' pcName=PC1
  touch "$changes/ready"
fi
# The same run with every section off reads and checks both files and their name files and lists
# nothing: what is left of the time is the change list's (three merges and the writing).
mkdir -p "$changes/none"
"$build/qm_write_config" "$changes/none/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\' pcName=PC1 reportModified=N \
  reportNew=N reportMissing=N
list_run() {
  (cd "$changes$2" && QUILLMARK_DRIVES="C=$tree;D=$changes,removable" run "$1" setsid -w "$qmk" /SINCE:BASE /CHANGES:CHANGES.JSN)
}
list_run list ""
list_run fixed /none
rm -f "$work/list.samples" "$work/fixed.samples"
for _ in $(seq "$runs"); do
  list_run list ""
  list_run fixed /none
done
l_wall=$(cut -d' ' -f1 "$work/list.samples" | median)
f_wall=$(cut -d' ' -f1 "$work/fixed.samples" | median)
l_peak=$(cut -d' ' -f2 "$work/list.samples" | median)
l_lines=$(wc -l <"$changes/CHANGES.JSN")
awk -v w="$l_wall" -v f="$f_wall" -v n="$l_lines" -v p="$l_peak" 'BEGIN {
  printf "qmk /SINCE:BASE /CHANGES:FILE: %d changes, %.3f s in all (peak %.1f MiB), %.3f s without sections\n", n, w, p / 1024, f
  printf "the change list written in %.3f s (target <= 0.300: %s)\n", w - f, w - f <= 0.3 ? "met" : "MISSED"
}'
