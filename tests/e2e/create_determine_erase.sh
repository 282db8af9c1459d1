# The main road as a new user takes it: create a tracker file, change files, determine the
# changes with a fresh scan (report checked byte for byte, shown in qmklist, printed on LPT1),
# compare two tracker files, erase one (and fail on a read-only one), and stop a long scan with
# Esc.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/road"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned): QMK.CFG, tracker files, report
mkdir -p "$data/DOS" "$data/OLD" "$home/TRK" "$home/RPT"
ln -s "$build_dir/qmklist" "$home/QMKLIST.COM"  # found in the current folder
export TZ=UTC
stamp='1993-05-04 10:30:00'
put DOS/FORMAT.COM 100
put DOS/README.TXT 5
put AUTOEXEC.BAT 30
put OLD/MOVED.DAT 7
put SAME.TXT 1
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1 listerName=QMKLIST.COM

# The report with the parts that name today masked: the date and time of "As Of" and of the
# tracker file compared with.
masked() {
    python3 - "$1" <<'PY'
import sys
lines = open(sys.argv[1], 'rb').read().split(b'\r\n')
for i, line in enumerate(lines):
    at = line.find(b' As Of:')
    if at >= 0:
        b = bytearray(line)
        for c in list(range(8, 25)) + list(range(61, 78)):
            b[at + c] = ord('#')
        lines[i] = bytes(b)
sys.stdout.buffer.write(b'\r\n'.join(lines))
PY
}
# Back in the main menu once the window with this text has gone (the menu shows beside most
# windows, and keys typed while qmk is busy are dropped).
menu_after() { wait_gone "$1" 15 && wait_for 'X -> Exit' 15; }
report_is_fixture() {
    cmp -s <(masked "$home/RPT/HARDDRIV.RPT") <(masked "$source_dir/tests/tracker/fixtures/determine_scan.rpt")
}

open_terminal "$home" QUILLMARK_DRIVES="D=$data;E=$home,removable" QUILLMARK_LPT1="$machine/lpt1.out" TZ=UTC
keys "$qmk" Enter
check "main menu" wait_for 'X -> Exit' 20

# Create: the tracker folder is offered and made, the scan saved and its folders shown.
keys c Enter
check "create dialog" wait_for 'Create Tracker File' 15
keys C-j
check "folder offered" wait_for 'Folder Not Found' 15
keys y
check "directory view" wait_for 'Tracker File Saved' 20
keys Enter
check "back in the menu" menu_after 'Tracker File Saved'
check "tracker file written" compgen -G "$home/TRK/PC1/D[0-9][0-9][0-9][0-9][0-9][0-9]A.QMK"

# Modified, attributes only, deleted, moved to another folder, added.
truncate -s 120 "$data/DOS/FORMAT.COM" && touch -d "$stamp" "$data/DOS/FORMAT.COM"
chmod 444 "$data/DOS/README.TXT"
rm "$data/AUTOEXEC.BAT"
mkdir "$data/NEW" && mv "$data/OLD/MOVED.DAT" "$data/NEW/"
put ADDED.TXT 12

# Determine with a fresh scan, saved as SECOND; print the report on LPT1.
keys d Enter
check "determine dialog" wait_for 'Determine Drive Changes' 15
keys Tab Tab Tab Tab y Tab
for _ in 1 2 3 4 5 6 7 8 9; do keys Delete; done
keys -l SECOND; keys C-j
check "chooser" wait_for 'Compare With Which Tracker File?' 15
keys Enter
check "saved scan shown" wait_for 'Tracker File Saved' 15
keys Enter
check "message before the lister" wait_for 'The lister shows the' 15
keys Enter
check "report in qmklist" wait_for 'Quillmark Lister' 20
check "modified files on its first screen" \
    rows_have 1 23 '=======> Modified Files <=======' && rows_have 1 23 'FORMAT.COM     D:\DOS\' &&
    rows_have 1 23 'README.TXT     D:\DOS\'
keys PageDown
check "new and missing files further down" \
    wait_for 'MOVED.DAT      D:\NEW\' 15 && rows_have 1 23 'ADDED.TXT      D:\' &&
    rows_have 1 23 '=======> Missing Files <' && rows_have 1 23 'AUTOEXEC.BAT   D:\'
keys Escape
check "print choice" wait_for 'Print the Report?' 15
keys Down Enter
# The report and its form feed are out, the printing notice has gone and the print menu is
# back, its bar on its first entry again.
printed() {
    local i want=$(($(stat -c %s "$home/RPT/HARDDRIV.RPT") + 1))
    for ((i = 0; i < 200; i++)); do
        [ "$(stat -c %s "$machine/lpt1.out" 2>/dev/null || echo 0)" = "$want" ] && break
        sleep 0.1
    done
    wait_until print_bar_on 0 && wait_gone 'Printing the report.' 15 && wait_for 'Print the Report?' 5
}
check "print choice again after printing" printed
keys Escape
check "menu after the print choice" menu_after 'Print the Report?'
check "report of exactly the changed files" report_is_fixture
check "printer got the report's bytes and a form feed" \
    cmp -s <(cat "$home/RPT/HARDDRIV.RPT"; printf '\f') "$machine/lpt1.out"
check "scan saved as SECOND.QMK" test -s "$home/TRK/PC1/SECOND.QMK"

# Two tracker files: the day's first one against SECOND, no scan; the report is replaced.
keys d Enter
wait_for 'Determine Drive Changes' 15
keys Tab Tab Tab n C-j
check "report exists" wait_for 'Report File Exists' 15
keys y
check "first chooser" wait_for 'Compare With Which Tracker File?' 15
keys Down Enter
check "second chooser" wait_for 'Second Tracker File' 15
keys Enter
wait_for 'The lister shows the' 20 && keys Enter
check "second report in qmklist" wait_for 'Quillmark Lister' 20
keys Escape
check "print choice" wait_for 'Print the Report?' 20
keys Escape
menu_after 'Print the Report?'
check "two-file report of the same changes" report_is_fixture

# Erase SECOND.QMK: it stays in the list, marked; = leaves the list.
keys e Enter
check "erase list" wait_for 'Erase Tracker Files' 15
keys e
check "question" wait_for 'Erase this tracker file for good?' 15
keys y
check "row marked" wait_for '*Deleted*' 15
check "file gone" test ! -e "$home/TRK/PC1/SECOND.QMK"
keys =
check "= leaves the list" menu_after 'Erase Tracker Files'

# A read-only tracker file is not erased: the list closes and the menu shows why.
chmod 444 "$home"/TRK/PC1/D*A.QMK
keys e Enter
wait_for 'Erase Tracker Files' 15
keys e
wait_for 'Erase this tracker file for good?' 15
keys y
check "alert over the menu" wait_for 'Error! Dos Reported an Error Deleting File.' 15
check "read-only file kept" compgen -G "$home/TRK/PC1/D[0-9][0-9][0-9][0-9][0-9][0-9]A.QMK"
chmod 644 "$home"/TRK/PC1/D*A.QMK

# Esc stops a long scan; nothing is saved. A run of its own holds its walk at the first folder
# by the walk gate, whose writer stays open, so that the Esc reaches the keyboard while the scan
# of the large tree is under way whatever the machine's speed.
python3 - "$data/BIG" <<'PY'
import os, sys
for i in range(100):
    folder = os.path.join(sys.argv[1], 'D%03d' % i)
    os.makedirs(folder)
    for j in range(1000):
        os.close(os.open(os.path.join(folder, 'F%04d.DAT' % j), os.O_CREAT | os.O_WRONLY))
PY
keys Escape
wait_for 'Do you want to end Quillmark?' 15
keys y
check "first run ended" program_gone
# The writer is opened once the terminal runs: a tmux server started after it would hold it too.
mkfifo "$work/gate"
exec {gate}<>"$work/gate"
keys clear Enter
keys "QUILLMARK_FAULT_WALK_GATE=$work/gate $qmk" Enter
check "main menu of the held run" wait_for 'X -> Exit' 20
keys c Enter
wait_for 'Create Tracker File' 15
keys Tab Tab
for _ in 1 2 3 4 5 6 7 8 9; do keys Delete; done
keys -l BIG
keys C-j
check "scan held at its first folder" wait_for 'Scanning Drives' 15
keys Escape
check "alert over the menu" wait_for 'Escape used during scan. Procedure Terminated.' 20
check "nothing saved" test ! -e "$home/TRK/PC1/BIG.QMK"
exec {gate}>&-

keys Escape
wait_for 'Do you want to end Quillmark?' 15
keys y
check "exit screen" wait_for 'Thank you for using Quillmark.' 20
check "terminal sane" shell_is_back
finish
