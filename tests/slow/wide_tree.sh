# A tree of more folders than a classic tracker file numbers, scanned and compared as cron runs
# it: 70 folders of 1,000 folders each, every one holding a file F.TXT (one group of 70,000
# files of one name, whose folders' numbers pass 65,535). The first run writes a wide tracker
# file of the whole tree; after changes in folders on both sides of 65,535 the next run reports
# exactly those, by exit code, summary, report and change list.
#
# Started as `bash wide_tree.sh BUILD_DIR SOURCE_DIR` (ctest label slow).
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "${2:?source folder}" && pwd)
qmk="$build_dir/qmk"
[ -x "$qmk" ] || { echo "FAIL: $qmk is missing" >&2; exit 1; }
if [ -z "${QM_DETACHED-}" ]; then QM_DETACHED=1 exec setsid -w bash "$0" "$@"; fi

work=$(mktemp -d /tmp/qmwide.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"
cron_dir="$work/home"
trk="$cron_dir/TRK/PC1"
rpt="$cron_dir/RPT"
drives="D=$tree;E=$cron_dir,removable"
mkdir -p "$trk" "$rpt"
"$build_dir/qm_write_config" "$cron_dir/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
source "$source_dir/tests/e2e/cron_run.bash"

python3 - "$tree" <<'EOF'
import os, sys
for p in range(70):
    for d in range(1000):
        folder = os.path.join(sys.argv[1], "P%02d" % p, "D%05d" % (p * 1000 + d))
        os.makedirs(folder)
        with open(os.path.join(folder, "F.TXT"), "w") as f:
            f.write("x")
EOF
folders=$((1 + 70 + 70000)) files=70000
failures=0
fail() {
    echo "FAIL - $1"
    echo "  exit code $rc; stdout: $(cat "$out"); stderr: $(cat "$err")"
    failures=$((failures + 1))
}
today="D$(TZ=UTC date +%y%m%d).QMK"

cron /SCAN /QUIET
[ "$rc" = 0 ] && [ ! -s "$err" ] || fail "the first scan"
file="$trk/$today"
[ "$(head -c 10 "$file" | od -An -tx1 | tr -d ' \n')" = ffff514d4b2057494445 ] || fail "$today is not a wide tracker file"
[ "$(stat -c %s "$file")" = $((84 + 82 * folders + 28 * files)) ] || fail "$today does not hold the whole tree"
mv "$file" "$trk/D200101.QMK"
mv "${file%.QMK}.QMN" "$trk/D200101.QMN"
mv "${file%.QMK}.QMD" "$trk/D200101.QMD"
touch -d 2020-01-01 "$trk/D200101.QMK" "$trk/D200101.QMN"

# The first and the last folders of files (3 and 70,071 in the sorted table): one file modified
# in each; in the last ones one file gone and one new.
echo changed >"$tree/P00/D00000/F.TXT"
echo changed >"$tree/P69/D69999/F.TXT"
rm "$tree/P69/D69998/F.TXT"
: >"$tree/P69/D69997/NEW.TXT"
changes="$work/changes.jsonl"
cron /SCAN /QUIET /REPORT "/CHANGES:$changes"
summary=" QMK: 2 modified, 1 new, 1 missing in $today since D200101.QMK (report in E:\\RPT\\HARDDRIV.RPT, changes in "
[ "$rc" = 7 ] && [ ! -s "$err" ] && [[ "$(cat "$out")" == "$summary"* ]] || fail "the comparison's exit code or summary"
for change in '"modified","path":"'"$tree"'/P00/D00000/F.TXT"' '"modified","path":"'"$tree"'/P69/D69999/F.TXT"' \
    '"new","path":"'"$tree"'/P69/D69997/NEW.TXT"' '"missing","path":"'"$tree"'/P69/D69998/F.TXT"'; do
    grep -qF "{\"change\":$change" "$changes" || fail "the change list lacks $change"
done
[ "$(wc -l <"$changes")" = 4 ] || fail "the change list holds $(wc -l <"$changes") changes, not 4"
grep -qF 'D:\P69\D69999\' "$rpt/HARDDRIV.RPT" || fail "the report lacks folder 70,000"

[ "$failures" = 0 ] && echo "PASS: $folders folders, $files files, wide tracker file compared end to end"
[ "$failures" = 0 ]
