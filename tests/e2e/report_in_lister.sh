# The report shown from qmk's determine flow in qmklist: the report opens in the lister, and
# after Esc qmk's screen is back as it was (the print choice then comes up over it).
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/view"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, never scanned): QMK.CFG, tracker files, report
# Drive C: is the host root, where qmk and QMKLIST.COM beside it are found; it is excluded.
mkdir -p "$data" "$home/TRK" "$home/RPT"
echo one > "$data/KEEP.TXT"
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1 listerName=QMKLIST.COM \
    excludeDrives=C

# Rows outside the message before the lister (rows 10-15) and the print choice (rows 11-19).
outside_windows() { screen | sed -n '1,10p;21,25p'; }

open_terminal "$home" QUILLMARK_DRIVES="C=/;D=$data;E=$home,removable"
keys "$qmk" Enter
check "main menu" wait_for 'X -> Exit' 20
create_tracker
echo two > "$data/ADDED.TXT"

determine_to_lister
before=$(outside_windows)
keys Enter
check "qmklist shows the report" wait_for 'Quillmark  Hard Disk Change Report' 10
check "with the new file in it" wait_for 'ADDED.TXT' 5
keys Escape
check "print choice after the lister" wait_for 'Print the Report?' 10
check "qmk's screen back around it" test "$(outside_windows)" = "$before"
keys Escape
check "menu after the print choice" wait_for 'X -> Exit' 5
keys Escape
wait_for 'Do you want to end Quillmark?' 5
keys y
check "exit screen" wait_for 'Thank you for using Quillmark.' 10
check "terminal sane" shell_is_back
finish
