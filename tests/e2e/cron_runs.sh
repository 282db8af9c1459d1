# The daily scan as cron runs it: no terminal (a session of its own, stdin /dev/null). Each case
# checks the exit code, the lines on stdout and stderr, and the files left in the tracker folder.
# Started as `bash cron_runs.sh BUILD_DIR SOURCE_DIR`; needs no tmux.
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
qmk="$build_dir/qmk"
[ -x "$qmk" ] || { echo "FAIL: $qmk is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/qmcron.XXXXXX)
chmod 755 "$work"
mounted=()
cleanup() {
    local m
    for m in "${mounted[@]}"; do umount "$m" 2>/dev/null; done
    chmod -R u+rwx "$work" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
failures=0
today=D$(TZ=UTC date +%y%m%d).QMK

# A machine: $m/work holds QMK.CFG and the tracker folder PC1, $m/data a little to scan.
# C: is $m; QMK.CFG names C:\WORK\ as scan directory and report path.
new_machine() {
    m="$work/$1"
    drives="C=$m"
    cron_dir="$m/work"
    mkdir -p "$m/work/PC1" "$m/data/sub"
    echo hello >"$m/data/a.txt"
    echo world >"$m/data/sub/b.txt"
    write_config "$m/work/QMK.CFG" 'C:\WORK\' PC1 '' ''
    chmod -R a+rX "$m"
}

# write_config FILE SCANDIR PCNAME INCLUDE EXCLUDE: a QMK.CFG with SCANDIR as report path too.
write_config() {
    "$build_dir/qm_write_config" "$1" "scanDirectory=$2" "reportPath=$2" "pcName=$3" "includeDrives=$4" \
        "excludeDrives=$5"
}

# Old tracker files D261101.QMK ... of a few bytes each.
old_files() {
    local name
    for name in "$@"; do printf 'old %s' "$name" >"$m/work/PC1/$name"; done
}

# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"

# Another user, for folders that deny access: root passes every permission check. Every run
# takes a copy of qmk in the work folder, which that user can enter: the build folder may lie
# where it cannot (a checkout in /root, mode 700).
if [ "$(id -u)" = 0 ]; then
    other="setpriv --reuid=65534 --regid=65534 --clear-groups"
    mkdir "$work/bin" && cp "$qmk" "$work/bin/qmk" && chmod 755 "$work/bin" "$work/bin/qmk"
    qmk="$work/bin/qmk"
    if ! $other test -x "$qmk" 2>/dev/null; then
        echo "note - uid 65534 cannot run $qmk: the checks as another user are skipped"
        other=""
    fi
else
    other="env"
fi

fail() {
    echo "FAIL - $1"
    echo "  exit code $rc"
    echo "  stdout: $(cat -A "$out")"
    echo "  stderr: $(cat -A "$err")"
    echo "  tracker folder: $(ls "$m/work/PC1" 2>/dev/null | tr '\n' ' ')"
    failures=$((failures + 1))
}

# expect WHAT CODE STDOUT STDERR-PART FILES...: the exit code, stdout exactly (lines joined by
# "|"), a fixed text that stderr holds ("" = stderr empty), and exactly these tracker files
# (besides the run lock's QMK.LCK, which stays, and the name files).
expect() {
    local what=$1 code=$2 stdout=$3 stderr=$4
    shift 4
    local files
    files=$(cd "$m/work/PC1" 2>/dev/null && ls | grep -vx QMK.LCK | grep -v '\.QM[NSD]$' | sort | tr '\n' ' ')
    local wanted
    wanted=$(printf '%s\n' "$@" | sed '/^$/d' | sort | tr '\n' ' ')
    local got
    got=$(tr '\n' '|' <"$out")
    if [ "$rc" != "$code" ]; then fail "$what: exit code $code"
    elif [ "$got" != "$stdout" ]; then fail "$what: stdout '$stdout'"
    elif [ -z "$stderr" ] && [ -s "$err" ]; then fail "$what: nothing on stderr"
    elif [ -n "$stderr" ] && ! grep -qF -- "$stderr" "$err"; then fail "$what: stderr has '$stderr'"
    elif [ -n "$stderr" ] && [ "$(wc -l <"$err")" != 1 ]; then fail "$what: one line on stderr"
    elif [ "$files" != "$wanted" ]; then fail "$what: tracker files $wanted"
    elif grep -q $'\r' "$out" "$err"; then fail "$what: lines end in LF alone"
    else echo "ok   - $what"
    fi
}
# The old files are byte for byte what they were.
old_intact() {
    local name
    for name in "$@"; do
        [ "$(cat "$m/work/PC1/$name")" = "old $name" ] || { fail "$name kept whole"; return; }
    done
}

# --- The normal day: a scan, then the once-a-day refusal.
new_machine normal
old_files D261101.QMK D261102.QMK D261103.QMK
cron -- /SCAN /FILES:3
expect "first scan keeps three files, today's included" 0 "" "" D261102.QMK D261103.QMK "$today"
[ -s "$m/work/PC1/${today%.QMK}.QMN" ] || fail "today's tracker file has its name file"
cron -- /SCAN
expect "second scan of the day refuses" 0 "QMK: No Drive Scan Performed. Drives already scanned today. |" "" \
    D261102.QMK D261103.QMK "$today"
cron -- /SCAN /QUIET
expect "the refusal is quiet under /QUIET" 0 "" "" D261102.QMK D261103.QMK "$today"

# --- Runs started together: one at a time through the PC folder's lock; the first scans, the
# others find its file and compare it with yesterday's, as runs later that day would.
new_machine together
cron -- /SCAN /QUIET
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d).QMK
mv "$m/work/PC1/$today" "$m/work/PC1/$yesterday"
echo new >"$m/data/new.txt"
for i in 1 2 3 4; do
    (out="$work/out$i" err="$work/err$i" && cron -- /SCAN /QUIET /FILES:2 /REPORT:- && echo "$rc" >"$work/rc$i") &
done
wait
rc=$(cat "$work"/rc? | sort -u)
: >"$out"
expect "four runs at once: one scan, the same exit code" 1 "" "" "$yesterday" "$today"
summaries=$(for i in 1 2 3 4; do tail -n 1 "$work/out$i"; done)
[ "$(grep -c "new, 0 missing in $today since $yesterday (report above)\$" <<<"$summaries")" = 4 ] &&
    [ "$(grep -c "Drives already scanned today" <<<"$summaries")" = 3 ] ||
    fail "four runs at once: each compares today's file with yesterday's: '$summaries'"

# --- A command line that would keep or report other than asked: refused before anything is
# scanned or deleted.
new_machine badswitch
old_files D261101.QMK D261102.QMK
for tail in "/FILES:abc" "/FILES:-1" "/FILES:3X5" "/FILES:" "/FILES:365"; do
    cron -- /SCAN /QUIET "$tail"
    expect "$tail refused" 13 "" "$tail is not a whole number" D261101.QMK D261102.QMK
done
cron -- /SCAN /QUIET /FILES:1 /REPROT
expect "an unknown switch is named and refused" 13 "" "Unknown switch /REPROT" D261101.QMK D261102.QMK
cron -- "/SCAN  /FILES:1"  # one argument: the tail joins arguments with one blank
expect "a switch after two blanks is refused" 13 "" "/FILES:1 follows two blanks" D261101.QMK D261102.QMK
old_intact D261101.QMK D261102.QMK

# --- The save fails: nothing is pruned, the old files stay whole.
new_machine readonly
old_files D261101.QMK D261102.QMK
if [ -n "$other" ]; then
    chmod 555 "$m/work/PC1"
    as_other=$other cron -- /SCAN /QUIET /FILES:1
    expect "read-only tracker folder: nothing pruned" 17 "" "could not be written" D261101.QMK D261102.QMK
    old_intact D261101.QMK D261102.QMK
    chmod 755 "$m/work/PC1"
else
    echo "skip - read-only tracker folder (no second user)"
fi

new_machine full
old_files D261101.QMK D261102.QMK
if [ "$(id -u)" = 0 ] && mount -t tmpfs -o size=16k tmpfs "$m/work/PC1" 2>/dev/null; then
    mounted+=("$m/work/PC1")
    old_files D261101.QMK D261102.QMK
    for i in $(seq 1 40); do head -c 300 /dev/zero >"$m/data/f$i.txt"; done
    head -c 9000 /dev/zero >"$m/work/PC1/filler" 2>/dev/null
    cron -- /SCAN /QUIET /FILES:1
    expect "full disk: nothing pruned" 17 "" "could not be written" D261101.QMK D261102.QMK filler
    old_intact D261101.QMK D261102.QMK
else
    echo "skip - full disk (no tmpfs mount)"
fi

new_machine memory
old_files D261101.QMK D261102.QMK
python3 - "$m/data" <<'PY'
import os, sys
for d in range(40):
    folder = os.path.join(sys.argv[1], 'd%02d' % d)
    os.makedirs(folder)
    for f in range(100):
        open(os.path.join(folder, 'f%03d.txt' % f), 'w').close()
PY
cron QUILLMARK_MEMORY=100 -- /SCAN /QUIET /FILES:1
expect "memory limit during the scan: nothing pruned" 18 "" "fatal error" D261101.QMK D261102.QMK
old_intact D261101.QMK D261102.QMK

# --- Drives.
new_machine fixedmissing
cron QUILLMARK_DRIVES="C=$m;E=$work/nowhere" -- /SCAN
expect "fixed drive on a missing folder is a bad setting" 8 "" "E:" ""
: >"$work/plainfile"
cron QUILLMARK_DRIVES="C=$m;E=$work/plainfile" -- /SCAN
expect "fixed drive on a plain file is a bad setting" 8 "" "E:" ""

new_machine removable
write_config "$m/work/QMK.CFG" 'C:\WORK\' PC1 'E' ''
cron QUILLMARK_DRIVES="C=$m;E=$work/nowhere,removable" -- /SCAN /QUIET
expect "missing removable drive is left out" 0 "QMK: Warning: drive E: is not ready; it was left out of the scan.|" "" "$today"

new_machine nodrive
write_config "$m/work/QMK.CFG" 'C:\WORK\' PC1 'E' 'C'
old_files D261101.QMK
cron QUILLMARK_DRIVES="C=$m;E=$work/nowhere,removable" -- /SCAN /QUIET /FILES:1
expect "a scan of no drive saves nothing" 16 \
    "QMK: Warning: drive E: is not ready; it was left out of the scan.|" "No drive could be scanned" D261101.QMK

new_machine link
ln -s "$m" "$work/linkroot"
cron QUILLMARK_DRIVES="C=$work/linkroot/./" -- /SCAN /QUIET
expect "a drive given through a link and /./ scans as its folder" 0 "" "" "$today"

# --- The configuration.
new_machine nocfg
rm "$m/work/QMK.CFG"
cron -- /SCAN
expect "no QMK.CFG: no scan" 14 "" 'C:\WORK\' ""
[ -z "$(find "$m" -name '*.QMK')" ] || fail "no QMK.CFG: no tracker file anywhere"

new_machine shortcfg
head -c 100 /dev/zero >"$m/work/QMK.CFG"
cron -- /SCAN /QUIET
expect "QMK.CFG of the wrong length: no scan" 14 "" "QMK.CFG" ""

new_machine junkcfg
python3 -c "import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) % 256 for i in range(179)))" >"$m/work/QMK.CFG"
cron -- /SCAN
expect "QMK.CFG of random bytes: no scan" 14 "" "QMK.CFG" ""

new_machine fifocfg
rm "$m/work/QMK.CFG"
mkfifo "$m/work/QMK.CFG"
cron -- /SCAN /QUIET
expect "QMK.CFG as a FIFO neither blocks nor scans" 14 "" "cannot be read as a regular file" ""

new_machine outofrange
"$build_dir/qm_write_config" "$m/work/QMK.CFG" 'scanDirectory=C:\WORK\' 'reportPath=C:\WORK\' pcName=PC1 \
    linesPerPage=00
cron -- /SCAN /QUIET
expect "an out-of-range page length is named and the scan runs" 0 "" 'linesPerPage is "00", not 1 to 99; 59 is used.' \
    "$today"

new_machine unmapped
write_config "$m/work/QMK.CFG" 'X:\QMK\' PC1 '' ''
cron -- /SCAN
expect "scan directory on an unmapped drive" 14 "" "X:" ""

new_machine offdrive
cron_dir="$work" cron QUILLMARK_DRIVES="C=$m/data" -- /SCAN
expect "working folder on no drive is a bad setting" 8 "" "$work" ""

# --- The tracker folder.
new_machine nofolder
rmdir "$m/work/PC1"
cron -- /SCAN /QUIET
expect "missing tracker folder is named even under /QUIET" 15 "" 'C:\WORK\PC1\' ""
[ ! -e "$m/work/PC1" ] || fail "missing tracker folder is not created"

new_machine unreadable
old_files D261101.QMK
if [ -n "$other" ]; then
    chmod 000 "$m/work/PC1"
    as_other=$other cron -- /SCAN
    chmod 755 "$m/work/PC1"
    expect "unreadable tracker folder is named" 15 "" "cannot be read" D261101.QMK
else
    echo "skip - unreadable tracker folder (no second user)"
fi

# --- Folders the scan can list but not look into.
new_machine denied
if [ -n "$other" ]; then
    chmod 777 "$m/work/PC1"
    chmod 444 "$m/data/sub"
    as_other=$other cron -- /SCAN /QUIET
    chmod 755 "$m/data/sub"
    expect "folders listed but not examined are counted" 0 \
        "QMK: Warning: 1 folder could not be read in full; its entries were left out.|" "" "$today"
else
    echo "skip - folders of another user (no second user)"
fi

# Before and after an install: /RESCAN scans again the same day under the next name and lists
# what changed since the scan before it.
new_machine rescan
cron -- /RESCAN /QUIET
expect "a rescan on a day without a scan is the day's scan" 0 "" "" "$today"
second=${today%.QMK}A.QMK
echo installed >"$m/data/foo.conf"
cron -- /RESCAN /QUIET /CHANGES:-
if [ $((rc & 1)) != 1 ] || ! grep -qF "{\"change\":\"new\",\"path\":\"$m/data/foo.conf\"" "$out" ||
    ! grep -qF " new, 0 missing in $second since $today (changes on standard output)" "$err" ||
    [ ! -f "$m/work/PC1/$second" ]; then
    fail "a rescan after an install lists the new file"
else
    echo "ok   - a rescan after an install lists the new file"
fi
cron -- /SCAN /RESCAN
expect "/SCAN and /RESCAN together are refused" 13 "" "/SCAN and /RESCAN cannot go together" "$today" "$second"

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
