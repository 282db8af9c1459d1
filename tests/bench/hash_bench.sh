#!/bin/bash
# Content hashing: qmk /SCAN /QUIET /HASH against find | xargs -P4 sha256sum on 4 CPUs, and on
# one CPU against what `openssl speed` says SHA-256 gives per second; also qmk without /HASH, and
# AIDE's --check with SHA-256 where aide is installed.
#
#   hash_bench.sh BUILD CFG [WORKDIR] [TREE...]
#
# BUILD: a build folder holding qmk; CFG: a QMK.CFG whose tracker folder is D:\ with PC name PC1
# (scan_bench leaves one in WORKDIR/T1-qmk); a tree of 2 GiB in 20,000 files is made under WORKDIR
# (default /tmp/qm-hash-bench) once and kept; further TREEs (such as scan_bench's T1) are timed too.
# Warm cache: each tool runs once before it is timed; medians of 3.
set -euo pipefail
build=$1 cfg=$2 work=${3:-/tmp/qm-hash-bench}
shift $(( $# < 3 ? $# : 3 ))
big=$work/big
if [ ! -e "$big.complete" ]; then
    for d in $(seq 0 19); do
        mkdir -p "$big/d$d"
        for f in $(seq 0 999); do head -c 107374 /dev/urandom >"$big/d$d/f$f"; done
    done
    touch "$big.complete"
fi
mkdir -p "$work/qmk/PC1"
cp "$cfg" "$work/qmk/QMK.CFG"
cpus=$(taskset -pc $$ | sed 's/.*: //')
four=$(python3 -c "import os; c=sorted(os.sched_getaffinity(0)); print(','.join(map(str,c[-4:])))")
one=${four##*,}
median() { sort -n | sed -n 2p; }
wall() {  # wall seconds of a command, three times after a warm-up, median
    "$@" >/dev/null 2>&1 || true
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N)
        echo "$t1 - $t0" | bc
    done | median
}
qmk() {  # CPUS TREE SWITCHES...
    local set=$1 tree=$2; shift 2
    rm -f "$work/qmk/PC1/"*
    (cd "$work/qmk" && QUILLMARK_DRIVES="C=$tree;D=$work/qmk,removable" taskset -c "$set" "$build/qmk" /SCAN /QUIET "$@")
}
sums() { (cd "$1" && taskset -c "$2" sh -c 'find . -type f -print0 | xargs -0 -P4 -n 64 sha256sum') ; }
# AIDE with SHA-256 alone over the tree (its database made once per tree, before the timing).
aide_conf() {  # TREE
    local db=$work/aide
    mkdir -p "$db"
    printf '%s\n' "database_in=file:$db/aide.db" "database_out=file:$db/aide.db.new" 'gzip_dbout=no' \
        'report_url=stdout' 'Sums = p+i+n+u+g+s+m+sha256' "$1 Sums" >"$db/aide.conf"
    taskset -c "$four" aide --init -c "$db/aide.conf" >/dev/null 2>&1 || true
    mv "$db/aide.db.new" "$db/aide.db" 2>/dev/null || true
}
aide_check() { taskset -c "$1" aide --check -c "$work/aide/aide.conf"; }
speed=$(taskset -c "$one" openssl speed -evp sha256 -bytes 1048576 -seconds 3 2>/dev/null | awk '/^sha256/ {print $2}' | sed 's/k$//')
echo "openssl speed -evp sha256, 1 MiB blocks, one CPU: ${speed} kB/s"
for tree in "$big" "$@"; do
    bytes=$(du -sb --apparent-size "$tree" | cut -f1)
    s=$(wall sums "$tree" "$four")
    h=$(wall qmk "$four" "$tree" /HASH)
    n=$(wall qmk "$four" "$tree")
    h1=$(wall qmk "$one" "$tree" /HASH)
    n1=$(wall qmk "$one" "$tree")
    echo "$tree: $((bytes / 1048576)) MiB"
    printf '  4 CPUs: sha256sum -P4 %.3f s, qmk /HASH %.3f s (%.3fx), qmk %.3f s\n' "$s" "$h" "$(echo "$h / $s" | bc -l)" "$n"
    if command -v aide >/dev/null; then
        aide_conf "$tree"
        a=$(wall aide_check "$four")
        printf '  4 CPUs: aide --check (sha256) %.3f s, qmk /HASH %.3fx of it\n' "$a" "$(echo "$h / $a" | bc -l)"
    else
        echo "  aide is not installed: left out (Debian package aide)"
    fi
    rate=$(echo "$bytes / ($h1 - $n1) / 1000" | bc -l)
    printf '  1 CPU: qmk /HASH %.3f s, qmk %.3f s: hashing %.0f kB/s, %.1f%% of openssl speed\n' "$h1" "$n1" "$rate" \
        "$(echo "100 * $rate / $speed" | bc -l)"
done
