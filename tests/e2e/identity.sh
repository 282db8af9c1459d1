# Daily scans under cron in which a neighbour comes or goes beside untouched files and moves
# their 8.3 names: a file is its host path, so only what was made or removed is reported, and the
# exit code's bits say just that. A tracker file without its name file is matched by DOS path,
# and the run says so. Started as `bash identity.sh BUILD_DIR SOURCE_DIR`; needs no tmux.
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
qmk="$build_dir/qmk"
[ -x "$qmk" ] || { echo "FAIL: $qmk is missing" >&2; exit 1; }

work=$(mktemp -d /tmp/qmident.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
today=D$(TZ=UTC date +%y%m%d)

# C: is $m/data, the files scanned; D: (removable, never scanned) $m/work, which holds QMK.CFG,
# the tracker folder PC1 and the report.
m="$work/pc"
data=$m/data
drives="C=$data;D=$m/work,removable"
cron_dir="$m/work"
mkdir -p "$m/work/PC1" "$data/man" "$data/doc/libdemo645-dev"
"$build_dir/qm_write_config" "$m/work/QMK.CFG" 'scanDirectory=D:\' 'reportPath=D:\' pcName=PC1 detailModified=N
echo lock >"$data/Lock"
echo page >"$data/man/page_94.1.gz"
echo c >"$data/doc/libdemo645-dev/copyright"
echo l >"$data/doc/libdemo645-dev/changelog.gz"

# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"

fail() {
    echo "FAIL - $1"
    echo "  exit code $rc"
    echo "  stdout: $(cat -A "$out")"
    echo "  stderr: $(cat -A "$err")"
    failures=$((failures + 1))
}
# check WHAT CODE STDERR: the exit code and stderr exactly ("" = empty).
check() {
    if [ "$rc" != "$2" ]; then fail "$1: exit code $2"
    elif [ "$(cat "$err")" != "$3" ]; then fail "$1: stderr '$3'"
    else return 0
    fi
    return 1
}
# The report's entries ("NAME PATH" as its lines hold them) and the summary line, each ending "|".
entries() { grep -E '^ {13}[^ ]' "$out" | sed -E 's/^ +//; s/ +$//; s/ +/ /g' | tr '\n' '|'; }
summary() { tail -n 1 "$out"; }
# The change list's lines, each as "change path".
changes() { grep -v '"type":"folder"' "$out" | sed -E 's/^\{"change":"([a-z]+)","path":"([^"]*)".*/\1 \2/' | tr '\n' '|'; }
# Today's tracker file and its name file become the earlier day's, the only earlier one.
next_day() {
    rm -f "$m/work/PC1/D000101.QMK" "$m/work/PC1/D000101.QMN"
    mv "$m/work/PC1/$today.QMK" "$m/work/PC1/D000101.QMK"
    mv "$m/work/PC1/$today.QMN" "$m/work/PC1/D000101.QMN"
    mv "$m/work/PC1/$today.QMD" "$m/work/PC1/D000101.QMD"
}
cron /SCAN /QUIET
check "the first scan" 0 "" && echo "ok   - the first scan"
next_day

# LOCK takes the plain name from the untouched Lock; page_400.1.gz comes before page_94.1.gz,
# whose alias has the same stem, and takes its number.
# (Sizes differ from the neighbours', so that a file taken for its neighbour shows as modified.)
echo LOCK, new >"$data/LOCK"
echo page, new >"$data/man/page_400.1.gz"
cron /SCAN /QUIET /REPORT:-
if check "two new files beside two untouched ones" 1 ""; then
    want="LOCK C:\\|PA5BFE~1.GZ C:\\MAN\\|"
    if [ "$(entries)" != "$want" ]; then fail "the report lists the two new files only: '$want'"
    elif [[ $(summary) != " QMK: 0 modified, 2 new, 0 missing in $today.QMK since D000101.QMK (report above)" ]]; then
        fail "the summary counts two new files"
    else echo "ok   - two new files beside two untouched ones"
    fi
fi
next_day

# The same two removed again: their neighbours get their names back.
rm "$data/LOCK" "$data/man/page_400.1.gz"
cron /SCAN /QUIET /CHANGES:-
if check "the two removed again" 2 " QMK: 0 modified, 0 new, 2 missing in $today.QMK since D000101.QMK (changes on standard output)"; then
    want="missing $data/LOCK|missing $data/man/page_400.1.gz|"
    if [ "$(changes)" != "$want" ]; then fail "the change list names the two removed files: '$want'"
    else echo "ok   - the two removed again"
    fi
fi
next_day

# A folder whose alias comes first beside the untouched libdemo645-dev, whose alias moves on.
mkdir "$data/doc/libdemo422-dev"
echo c, new >"$data/doc/libdemo422-dev/copyright"
echo l, new >"$data/doc/libdemo422-dev/changelog.gz"
cron /SCAN /QUIET /CHANGES:-
if check "a folder beside one whose alias it takes" 1 \
    " QMK: 0 modified, 2 new, 0 missing in $today.QMK since D000101.QMK (changes on standard output)"; then
    want="new $data/doc/libdemo422-dev/changelog.gz|new $data/doc/libdemo422-dev/copyright|"
    if [ "$(changes)" != "$want" ]; then fail "the change list names the new folder's files: '$want'"
    else echo "ok   - a folder beside one whose alias it takes"
    fi
fi
next_day

# The earlier file without its name file: DOS paths, and the run says so. Lock, which gave its
# plain name to LOCK, is modified and new under its alias as far as DOS paths tell.
rm "$m/work/PC1/D000101.QMN"
echo LOCK, longer >"$data/LOCK"
cron /SCAN /QUIET /REPORT:-
if check "an earlier file without names" 5 \
    "QMK: Warning: the name file D:\\PC1\\D000101.QMN is missing; the files of D000101.QMK are matched and named by DOS path."
then
    want="LOCK C:\\|LO5CD6~1 C:\\|"
    if [ "$(entries)" != "$want" ]; then fail "the report matches DOS paths: '$want'"
    else echo "ok   - an earlier file without names is matched by DOS path"
    fi
fi

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }
echo "all passed"
