#!/usr/bin/env bash
# Times a breadth-first walk through the DOS view against find over the same tree.
# Usage: tests/bench/walk.sh [HOSTDIR] [BUILDDIR]   (defaults: /usr, build-bench)
set -euo pipefail
dir=${1:-/usr}
src=$(cd "$(dirname "$0")/../.." && pwd)
build=${2:-$src/build-bench}
if [ ! -x "$build/tests/bench/dos_walk" ]; then
  cmake -S "$src" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQM_BENCH=ON -DQM_TESTS=OFF >/dev/null
  ninja -C "$build" -j6 dos_walk >/dev/null
fi
walk=$build/tests/bench/dos_walk
# Best wall time of each side over N interleaved runs (after one warm-up run each), so that
# both see the same page cache and the same load.
runs=${RUNS:-9}
ms() { local s e; s=$(date +%s%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
find "$dir" -printf '%s %T@ %m\n' >/dev/null 2>&1 || true
"$walk" "$dir" >/dev/null
f=999999; w=999999
for _ in $(seq "$runs"); do
  t=$(ms find "$dir" -printf '%s %T@ %m\n'); (( t < f )) && f=$t
  t=$(ms "$walk" "$dir"); (( t < w )) && w=$t
done
echo "find:     ${f} ms"
echo "dos_walk: ${w} ms  ($("$walk" "$dir"))"
awk -v w="$w" -v f="$f" 'BEGIN { printf "ratio:    %.2f (target at most 1.10)\n", w / f }'
