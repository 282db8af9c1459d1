#!/usr/bin/env bash
# Times the lister on a generated 1 GiB text file: the first screen (which must read only the
# first 32 KiB), End against `wc -l`, and a search that runs through the file against
# `grep -c -i` for the same text. The file lives in a temporary folder (under TMPDIR) and is
# removed after. Every side runs on the CPU set CPUS (taskset's list; default the machine's last
# CPU, away from the low ones that carry most of its other work).
# Usage: tests/bench/lister.sh [SIZE_MIB] [BUILDDIR]   (defaults: 1024, build-bench)
set -euo pipefail
mib=${1:-1024}
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$src/build-bench}
if [ ! -x "$build/tests/bench/lister_bench" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j4 lister_bench >/dev/null
bench=$build/tests/bench/lister_bench

cpus=${CPUS:-$(taskset -pc $$ | grep -o "[0-9]*$")}
taskset -pc "$cpus" $$ >/dev/null
echo "CPUs:         $cpus"

dir=$(mktemp -d "${TMPDIR:-/tmp}/qmlistbench.XXXXXX")
trap 'rm -rf "$dir"' EXIT
file=$dir/big.txt
# (yes ends on the closed pipe: its status is not the generation's)
{ yes 'The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ klmnopqrst.' || true; } |
  head -c $((mib * 1024 * 1024)) >"$file"
printf '\nthe needle in the haystack\n' >>"$file"
text='NEEDLE IN THE HAYSTACK'
cat "$file" >/dev/null  # both sides read from the page cache

# Best wall time over N runs (after one warm-up run each).
runs=${RUNS:-5}
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
best() { local b=999999 t; for _ in $(seq "$runs"); do t=$(ms "$@"); (( t < b )) && b=$t; done; echo "$b"; }
wc=$(best wc -l "$file")
grep=$(best grep -c -i "$text" "$file")
grepc=$(LC_ALL=C best grep -c -i "$text" "$file")

"$bench" "$file" "$text" >/dev/null
out=""; s=999999; e=999999; l=999999; f=999999
for _ in $(seq "$runs"); do
  out=$("$bench" "$file" "$text")
  read -r first end steps search < <(echo "$out" | sed -n 's/^ms: //p')
  s=$(awk -v a="$s" -v b="$first" 'BEGIN { print (b < a) ? b : a }')
  e=$(awk -v a="$e" -v b="$end" 'BEGIN { print (b < a) ? b : a }')
  l=$(awk -v a="$l" -v b="$steps" 'BEGIN { print (b < a) ? b : a }')
  f=$(awk -v a="$f" -v b="$search" 'BEGIN { print (b < a) ? b : a }')
done
echo "$out" | grep -v '^ms:'
echo "file:         $mib MiB"
echo "wc -l:        $wc ms"
echo "grep -c -i:   $grep ms (LC_ALL=C: $grepc ms)"
awk -v s="$s" -v e="$e" -v l="$l" -v f="$f" -v w="$wc" -v g="$grep" -v c="$grepc" 'BEGIN {
  printf "first screen: %.3f ms\n", s
  printf "End:          %.3f ms = %.4f x wc -l (target at most 2)\n", e, e / w
  printf "line steps:   %.0f ms = %.2f x wc -l (End done as page-down steps, for comparison)\n", l, l / w
  printf "search:       %.0f ms = %.2f x grep -c -i (target at most 3), %.2f x with LC_ALL=C\n", f, f / g, f / c
  printf "target End <= 2 x wc -l: %s\n", e <= 2 * w ? "met" : "MISSED"
  printf "target search <= 1.00 x LC_ALL=C grep -c -i: %s\n", f <= c ? "met" : "MISSED" }'
