#!/usr/bin/env bash
# Times the lister on generated 1 GiB text files, one ASCII and one UTF-8 (German and French
# names): the first screen (which must read only the first 32 KiB), End against `wc -l`, and a
# search that runs through the file against `grep -c -i` for the same text. In the UTF-8 file the
# text holds accented letters, looked for in either case. The files live in a temporary folder
# (under TMPDIR) and are removed after. Every side runs on the CPU set CPUS (taskset's list;
# default the machine's last CPU, away from the low ones that carry most of its other work).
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

# Best wall time over N runs (after one warm-up run each).
runs=${RUNS:-5}
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
best() { local b=999999 t; for _ in $(seq "$runs"); do t=$(ms "$@"); (( t < b )) && b=$t; done; echo "$b"; }

# measure NAME LINE NEEDLE GREPTEXT TEXT: a file of LINE repeated to SIZE_MIB, NEEDLE at its end;
# grep looks for GREPTEXT, the lister for TEXT (CP437 bytes as the search window holds them).
measure() {
  local name=$1 line=$2 needle=$3 greptext=$4 text=$5 file=$dir/big.txt
  # (yes ends on the closed pipe: its status is not the generation's)
  { yes "$line" || true; } | head -c $((mib * 1024 * 1024)) >"$file"
  printf '\n%s\n' "$needle" >>"$file"
  cat "$file" >/dev/null  # both sides read from the page cache
  local wc grep grepc out="" s=999999 e=999999 l=999999 f=999999 first end steps search
  wc=$(best wc -l "$file")
  grep=$(best grep -c -i "$greptext" "$file")
  grepc=$(LC_ALL=C best grep -c -i "$greptext" "$file")
  "$bench" "$file" "$text" >/dev/null
  for _ in $(seq "$runs"); do
    out=$("$bench" "$file" "$text")
    read -r first end steps search < <(echo "$out" | sed -n 's/^ms: //p')
    s=$(awk -v a="$s" -v b="$first" 'BEGIN { print (b < a) ? b : a }')
    e=$(awk -v a="$e" -v b="$end" 'BEGIN { print (b < a) ? b : a }')
    l=$(awk -v a="$l" -v b="$steps" 'BEGIN { print (b < a) ? b : a }')
    f=$(awk -v a="$f" -v b="$search" 'BEGIN { print (b < a) ? b : a }')
  done
  echo "== $name"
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
  rm -f "$file"
}

measure ASCII 'The quick brown fox jumps over the lazy dog; 0123456789 ABCDEFGHIJ klmnopqrst.' \
  'the needle in the haystack' 'NEEDLE IN THE HAYSTACK' 'NEEDLE IN THE HAYSTACK'
# The UTF-8 text: JÖRG'S RÉSUMÉ, in CP437 as typed (Ö 99h, É 90h).
measure UTF-8 'C:\Daten\Größe der Änderungen für Jörg, résumé à Noël; ÀÉÎÕÜ àéîõü 0123456789.' \
  "the needle: jörg's résumé" "JÖRG'S RÉSUMÉ" $'J\x99RG\'S R\x90SUM\x90'
