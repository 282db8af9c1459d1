#!/usr/bin/env bash
# Times the daily scan's retention over a tracker folder holding N tracker files of the user
# (empty ones, as many as are asked for) besides today's: the scan itself covers one file.
# Usage: tests/bench/retention.sh [BUILDDIR] [N...]   (defaults: build, 1000 4000 20000)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 4000 20000)
work=$(mktemp -d /tmp/qmbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/data" "$work/home/TRK/PC1"
echo x >"$work/data/KEEP.TXT"
"$build/qm_write_config" "$work/home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\' pcName=PC1
run() {
    (cd "$work/home" && env -i PATH=/usr/bin:/bin TZ=UTC QUILLMARK_DRIVES="D=$work/data;E=$work/home,removable" \
        QUILLMARK_LPT1= setsid -w "$build/qmk" /SCAN /QUIET /FILES:3 </dev/null >/dev/null 2>&1) || true
}
for n in "${counts[@]}"; do
    rm -f "$work/home/TRK/PC1/"*
    (cd "$work/home/TRK/PC1" && seq -f 'A%07g.QMK' 1 "$n" | xargs touch -d '2026-01-01 00:00')
    s=$(date +%s%N)
    run
    e=$(date +%s%N)
    left=$(find "$work/home/TRK/PC1" -name '*.QMK' | wc -l)
    printf '%6d planted: %6d ms, %d tracker files left\n' "$n" $(( (e - s) / 1000000 )) "$left"
done
# The same folder sticky, as /tmp, with the files planted by another user (as root only): none of
# them is the retention's, and each costs the listing one look at its owner.
if [ "$(id -u)" = 0 ] && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    chmod 755 "$work" "$work/home" "$work/home/TRK"
    chmod 1777 "$work/home/TRK/PC1"
    for n in "${counts[@]}"; do
        rm -f "$work/home/TRK/PC1/"*
        (cd "$work/home/TRK/PC1" && seq -f 'A%07g.QMK' 1 "$n" |
            setpriv --reuid=65534 --regid=65534 --clear-groups xargs touch -d '2026-01-01 00:00')
        s=$(date +%s%N)
        run
        e=$(date +%s%N)
        left=$(find "$work/home/TRK/PC1" -name '*.QMK' | wc -l)
        printf '%6d planted by nobody: %6d ms, %d tracker files left\n' "$n" $(( (e - s) / 1000000 )) "$left"
    done
fi
