# The command line as cron gives it, with no terminal: read whole however long it is, every word
# that qmk would not act on refused with its line and exit code 13 before anything is done, and
# the full-screen programs refused with exit code 8. Started as `bash command_lines.sh BUILD_DIR`.
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
qmk="$build_dir/qmk"
[ -x "$qmk" ] || { echo "FAIL: $qmk is missing" >&2; exit 1; }
work=$(mktemp -d /tmp/qmcmd.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
today=D$(TZ=UTC date +%y%m%d).QMK

# C: is $m: $m/work holds QMK.CFG and the tracker folder PC1 with ten old tracker files.
m="$work/m"
drives="C=$m"
cron_dir="$m/work"
mkdir -p "$m/work/PC1" "$m/data" "$m/out"
echo hello >"$m/data/a.txt"
"$build_dir/qm_write_config" "$m/work/QMK.CFG" 'scanDirectory=C:\WORK\' 'reportPath=C:\WORK\' pcName=PC1
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
# Ten old tracker files (with their name files), copies of a first scan.
cron -- /SCAN /QUIET
for day in 01 02 03 04 05 06 07 08 09 10; do
    cp "$m/work/PC1/$today" "$m/work/PC1/D2611$day.QMK"
    cp "$m/work/PC1/${today%.QMK}.QMN" "$m/work/PC1/D2611$day.QMN"
    cp "$m/work/PC1/${today%.QMK}.QMD" "$m/work/PC1/D2611$day.QMD"
done
rm "$m/work/PC1/$today" "$m/work/PC1/${today%.QMK}.QMN"

fail() {
    echo "FAIL - $1"
    echo "  exit code $rc"
    echo "  stdout: $(cat -A "$out")"
    echo "  stderr: $(cat -A "$err")"
    failures=$((failures + 1))
}
# expect WHAT CODE STDERR-PART: the exit code, one line on stderr holding that text (nothing on
# stdout), and the tracker folder as it was.
expect() {
    if [ "$rc" != "$2" ]; then fail "$1: exit code $2"
    elif [ -s "$out" ]; then fail "$1: nothing on stdout"
    elif [ "$(wc -l <"$err")" != 1 ] || ! grep -qF -- "$3" "$err"; then fail "$1: one line on stderr with '$3'"
    elif [ "$(ls "$m/work/PC1" | grep -c '\.QMK$')" != 10 ]; then fail "$1: the tracker files as they were"
    else echo "ok   - $1"
    fi
}

# --- Words that qmk would not act on; without a terminal as with one, before anything is done.
while IFS='|' read -r words said; do
    # shellcheck disable=SC2086
    cron -- $words
    expect "qmk $words refused" 13 "$said"
done <<'CASES'
SCAN|Unknown argument SCAN (qmk knows
-SCAN|Unknown argument -SCAN
-h|Unknown argument -h
--bogus|Unknown argument --bogus
/SCANNER|Unknown switch /SCANNER
/SCAN:xyz|The switch /SCAN:xyz is refused: /SCAN takes no value
/SCAN /QUIET:1|The switch /QUIET:1 is refused: /QUIET takes no value
/SCAN /FILES:0|/FILES:0 is not a whole number of tracker files from 1 to 364
/QUIET|/QUIET needs /SCAN
/REPORT|/REPORT needs /SCAN, or /SINCE:NAME
/QUIET /FILES:14|/FILES:n needs /SCAN
CASES

# --- The full-screen programs need a terminal.
cron --
expect "qmk without a terminal" 8 "qmk: it shows a full screen and there is no terminal"
cron -- '/?'
expect "qmk /? without a terminal" 8 "there is no terminal"
(cd "$cron_dir" && env -i PATH=/usr/bin:/bin QUILLMARK_DRIVES="$drives" setsid -w "$build_dir/qmklist" QMK.CFG \
    </dev/null >"$out" 2>"$err")
rc=$?
expect "qmklist FILE without a terminal" 8 "qmklist: it shows a full screen and there is no terminal"

# --- A change list that would land elsewhere than typed, or in no file.
long="C:\\OUT\\LONGNAMEXYZ.JSONL"
for case in "Z:\\X.JSN|drive Z: is not one that QUILLMARK_DRIVES maps" \
    "$long|LONGNAMEXYZ.JSONL is no DOS name" "C:\\OUT|it names a folder, not a file" \
    "/dev/null|it is a device, not a file" "$m/nowhere/x.jsonl|its folder does not exist"; do
    cron -- /SCAN /QUIET "/CHANGES:${case%%|*}"
    expect "/CHANGES:${case%%|*} refused" 13 "${case#*|}"
done
[ -z "$(ls "$m/out")" ] && [ ! -e "$build_dir/X.JSN" ] || fail "no change list written anywhere: $(ls "$m/out")"

# --- The whole line, beyond the 126 characters of a DOS program's tail: /FILES:14 keeps all ten
# old files, the change list keeps its name, and a typo past that point is refused.
list="$m/out/$(printf 'x%.0s' $(seq 100)).jsonl"
cron -- /SCAN /QUIET /CHANGES:"$list" /FILES:14 /REPROT
expect "a typo past 126 characters is refused" 13 "Unknown switch /REPROT"
echo new >"$m/data/b.txt"
cron -- /SCAN /QUIET /CHANGES:"$list" /FILES:14
if [ "$rc" != 1 ] || [ -s "$err" ]; then fail "a line of $((${#list} + 40)) characters: exit code 1 (a new file), no word"
elif [ "$(ls "$m/work/PC1" | grep -c '\.QMK$')" != 11 ]; then fail "/FILES:14 at its end keeps the ten old files"
elif ! grep -q '"change":"new"' "$list"; then fail "the change list keeps its name: $(ls "$m/out")"
else echo "ok   - a line of $((${#list} + 40)) characters is read whole"
fi
[ -f "$m/work/PC1/$today" ] || fail "today's tracker file"

# --- A PC name that is no folder of its own is no usable configuration.
"$build_dir/qm_write_config" "$m/work/QMK.CFG" 'scanDirectory=C:\WORK\PC1\' 'reportPath=C:\WORK\' pcName=..
rm "$m/work/PC1/$today"
cron -- /SCAN /QUIET
expect "a PC name of .. is refused" 14 'The PC name ".." of'

if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
