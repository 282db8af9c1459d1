#!/usr/bin/env bash
# Times "qmk /FLEET:-" over a scan directory of N PC folders, each as a week of daily runs leaves
# it: seven tracker files (one folder, a few files), their name files and summaries, and the lock
# file; one PC in ten stale. Prints the time (warm: the second of two runs) and the peak memory.
# Usage: tests/bench/fleet_bench.sh [BUILDDIR] [N...]   (defaults: build, 1000 10000 50000)
set -euo pipefail
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 10000 50000)
work=$(mktemp -d /tmp/qmbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/SCAN"
"$build/qm_write_config" "$work/home/QMK.CFG" 'scanDirectory=E:\SCAN\' 'reportPath=E:\' pcName=ADMIN
# make N: the PC folders P0000001 ... with their files (the summary bytes as a save writes them).
make() {
    python3 - "$work/home/SCAN" "$1" <<'PY'
import os, struct, sys, time
root, n = sys.argv[1], int(sys.argv[2])
now = time.time()
def fnv(b):
    h = 2166136261
    for x in b: h = ((h ^ x) * 16777619) & 0xFFFFFFFF
    return h
tracker = (b"D:\\" + b" " * 77 + b"\r\n") + b"\xff\xff" + (b"A.TXT" + b" " * 19 + b"\r\n") * 3
for p in range(1, n + 1):
    folder = os.path.join(root, "P%07d" % p)
    os.mkdir(folder)
    open(os.path.join(folder, "QMK.LCK"), "wb").close()
    last = now - (10 if p % 10 else 5) * 86400 * (p % 10 == 0) - 3600
    for day in range(7):
        when = last - day * 86400
        t = time.gmtime(when)
        stem = "D%02d%02d%02d" % (t.tm_year % 100, t.tm_mon, t.tm_mday)
        body = b"QMKSUMRY" + struct.pack("<HHHBBBBBxIIQIIIIIII", 1, 1, t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour,
                                         t.tm_min, t.tm_sec, 1, 3, len(tracker), 0, 0, p % 3, 0, p % 5, 0, 0)
        body += b"D000000.QMK\0"
        for ext, data in ((".QMK", tracker), (".QMN", b"x" * 40), (".QMS", body + struct.pack("<I", fnv(body)))):
            path = os.path.join(folder, stem + ext)
            with open(path, "wb") as f: f.write(data)
            os.chmod(path, 0o600)
            os.utime(path, (when, when))
PY
}
run() {
    (cd "$work/home" && env -i PATH=/usr/bin:/bin TZ=UTC QUILLMARK_DRIVES="E=$work/home,removable" QUILLMARK_LPT1= \
        /usr/bin/time -f '%e s %M KiB' -o "$work/time" taskset -c 0-3 setsid -w "$build/qmk" /FLEET:- </dev/null \
        >"$work/out" 2>"$work/err") || true
}
for n in "${counts[@]}"; do
    rm -rf "$work/home/SCAN"
    mkdir "$work/home/SCAN"
    make "$n"
    run
    run
    printf '%6d PCs: %s, %d lines, last %s\n' "$n" "$(tail -1 "$work/time")" "$(wc -l <"$work/out")" "$(tail -1 "$work/out")"
done
