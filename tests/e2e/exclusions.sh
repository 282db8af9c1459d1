# Patterns of QMK.EXC in the daily scan, as cron runs it: each form on a small real tree; the
# dry run /EXCLUDED lists what each pattern leaves out; files of yesterday's scan that a new
# pattern leaves out are not reported missing; a bad pattern ends the run with 14.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/exc"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned): QMK.CFG, QMK.EXC, tracker files
mkdir -p "$data/cache/apt" "$data/a/b" "$data/a/bb" "$data/a/c" "$data/src/node_modules/x" \
    "$data/home/me/proj/build" "$data/home/build" "$data/logs" "$data/secret" "$home/TRK"
stamp='2026-12-01 09:00'
for f in cache/apt/p.deb a/b/in.txt a/bb/keep.txt a/c/keep.txt src/node_modules/x/m.js src/main.c \
    home/me/proj/build/o.o home/build/top.o logs/a.log logs/keep.log alog notes.tmp 'sp ace ' sub.txt; do
    put "$f" 3
done
put secret/hidden.txt 3
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\'
drives="D=$data;E=$home,removable"
cron_dir=$home
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
today=D$(TZ=UTC date +%y%m%d).QMK
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d).QMK

# Yesterday's scan, before any pattern: every file is in it.
cron /SCAN /QUIET
check "the first scan" test "$rc" = 0
mv "$home/TRK/$today" "$home/TRK/$yesterday"
mv "$home/TRK/${today%.QMK}.QMN" "$home/TRK/${yesterday%.QMK}.QMN"
mv "$home/TRK/${today%.QMK}.QMD" "$home/TRK/${yesterday%.QMK}.QMD"
touch -d yesterday "$home/TRK/$yesterday"

root=$(cd "$data" && pwd -P)
cat >"$home/QMK.EXC" <<EOF
# caches and build output
$root/cache/
$root/a/b/
node_modules/
$root/home/**/build/
*.log
!keep.log
sp\\ ace\\ 
$root/secret/
*.nothing
EOF
chmod 000 "$data/secret"

cron /EXCLUDED
check "the dry run ends with 0" test "$rc" = 0
expected="QMK: 9 patterns in E:\\QMK.EXC; nothing was saved.
$root/cache/ (line 2) leaves out:
  $root/cache/
$root/a/b/ (line 3) leaves out:
  $root/a/b/
node_modules/ (line 4) leaves out:
  $root/src/node_modules/
$root/home/**/build/ (line 5) leaves out:
  $root/home/build/
  $root/home/me/proj/build/
*.log (line 6) leaves out:
  $root/logs/a.log
!keep.log (line 7) takes back:
  $root/logs/keep.log
sp\\ ace\\  (line 8) leaves out:
  $root/sp ace 
$root/secret/ (line 9) leaves out:
  $root/secret/
QMK: *.nothing (line 10) matches nothing."
check "the dry run lists each pattern's entries" test "$(cat "$out")" = "$expected"
[ "$(cat "$out")" = "$expected" ] || diff <(echo "$expected") "$out"
check "the dry run saves nothing" test ! -e "$home/TRK/$today"
check "the dry run is quiet on stderr" test ! -s "$err"

# Today: the excluded files are neither missing nor scanned; the folder that cannot be read is
# left out before it is looked at, so no warning; one change outside the patterns is reported.
put a/c/new.txt 4
cron /SCAN /QUIET /CHANGES:-
check "only the new file is a change" test "$rc" = 1
check "the change list holds only it" bash -c "[ \$(wc -l <'$out') = 1 ] && grep -qF '\"change\":\"new\",\"path\":\"$root/a/c/new.txt\"' '$out'"
check "no unread-folder warning" bash -c "! grep -q 'could not be read' '$err'"
check "a left-out folder is not recorded" bash -c "! grep -aq 'NODE_M' '$home/TRK/$today'"
check "a left-out file is not recorded" bash -c "! grep -aq 'A.LOG' '$home/TRK/$today'"
check "a file taken back is recorded" grep -aq 'KEEP.LOG' "$home/TRK/$today"
check "a sibling of a left-out folder is recorded" grep -aq 'D:\\A\\BB' "$home/TRK/$today"
chmod 755 "$data/secret"

# A bad pattern: exit 14, the line names the file and the line, nothing scanned.
rm "$home/TRK/$today" "$home/TRK/${today%.QMK}.QMN"
printf '*.tmp\nfoo[bar\n' >"$home/QMK.EXC"
cron /SCAN /QUIET
check "a bad pattern ends with 14" test "$rc" = 14
check "its line names file and line" grep -qF 'QMK: E:\QMK.EXC line 2: a [ is not closed by ]' "$err"
check "nothing was scanned" test ! -e "$home/TRK/$today"
cron /EXCLUDED
check "the dry run refuses it too" test "$rc" = 14
printf 'a\0b\n' >"$home/QMK.EXC"
cron /SCAN /QUIET
check "a NUL byte ends with 14" bash -c "[ $rc = 14 ] && grep -qF 'line 1: it holds a NUL byte' '$err'"

# QUILLMARK_EXCLUDE names another file; a missing one is a failure.
printf '*.tmp\n' >"$machine/other.exc"
cron QUILLMARK_EXCLUDE="$machine/other.exc" /EXCLUDED
check "QUILLMARK_EXCLUDE's file is used" grep -qF "  $root/notes.tmp" "$out"
cron QUILLMARK_EXCLUDE="$machine/none.exc" /EXCLUDED
check "a missing QUILLMARK_EXCLUDE file is a failure" bash -c "[ $rc = 14 ] && grep -qF 'QMK: $machine/none.exc (QUILLMARK_EXCLUDE) does not exist; ' '$err'"

cron QUILLMARK_EXCLUDE=relative.exc /EXCLUDED
check "a QUILLMARK_EXCLUDE that is no absolute path is a bad setting" \
    bash -c "[ $rc = 8 ] && grep -qF 'QUILLMARK_EXCLUDE: \"relative.exc\" is no absolute host path' '$err'"

# Whoever can rewrite the patterns chooses what root's scan does not see.
if [ "$(id -u)" = 0 ]; then
    printf '*.tmp\n' >"$home/QMK.EXC"
    chmod 666 "$home/QMK.EXC"
    cron /SCAN /QUIET
    check "root refuses a QMK.EXC that others may write" \
        bash -c "[ $rc = 14 ] && grep -qF 'QMK: Other users can change E:\\QMK.EXC (' '$err'"
    chmod 600 "$home/QMK.EXC"
    ln -s "$home/QMK.EXC" "$machine/link.exc"
    cron QUILLMARK_EXCLUDE="$machine/link.exc" /EXCLUDED
    check "a link in its place is refused" bash -c "[ $rc = 14 ] && grep -qF 'cannot be read as a regular file' '$err'"
fi

# /EXCLUDED goes with no other switch but /QUIET.
cron /EXCLUDED /SCAN
check "/EXCLUDED /SCAN is refused" test "$rc" = 13
finish
