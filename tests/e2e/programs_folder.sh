# The programs' folder on no mapped drive (the build lies outside C=$home;D=/etc): qmk finds
# the lister beside it for the first-run dialog and for the report, and qmklist opens a host
# path that no drive holds.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

home="$work/home"      # drive C:, scanned
me="$home/me"          # the working folder: QMK.CFG, tracker files, report
outside="$work/outside"
mkdir -p "$me" "$outside"
echo one > "$me/KEEP.TXT"
printf 'a line from outside the drive map\r\n' > "$outside/Notes File.txt"
drives="QUILLMARK_DRIVES=C=$home;D=/etc"

open_terminal "$me" "$drives"
keys "$qmk" Enter
check "first-run dialog" wait_for 'Configure Quillmark' 15
check "lister found beside qmk" row_has 9 'QMKLIST.COM'
keys Tab Tab Tab
for _ in $(seq 12); do keys Delete; done
keys -l 'QMKLIST.COM'
keys C-j
check "typed lister accepted" wait_for 'Configuration File Has Been Saved.' 10
keys Escape
wait_for 'Do you want to end Quillmark?' 5
keys y
check "first run ends" program_gone

write_config "$me/QMK.CFG" 'scanDirectory=C:\ME\' 'reportPath=C:\ME\' pcName=PC1 listerName=QMKLIST.COM \
    excludeDrives=D
keys clear Enter
keys "$qmk" Enter
check "main menu" wait_for 'X -> Exit' 15
create_tracker
echo two > "$me/ADDED.TXT"
determine_to_lister
keys Enter
check "report shown in qmklist" wait_for 'Quillmark  Hard Disk Change Report' 10
check "with the new file in it" wait_for 'ADDED.TXT' 5
keys Escape
check "print choice after the lister" wait_for 'Print the Report?' 10
keys Escape
wait_for 'X -> Exit' 5
keys Escape
wait_for 'Do you want to end Quillmark?' 5
keys y
check "qmk ends" program_gone

keys clear Enter
keys "$build_dir/qmklist '$outside/Notes File.txt'" Enter
check "qmklist opens a host path outside the map" wait_for 'a line from outside the drive map' 10
keys Escape
program_gone && keys 'echo "code=$?"' Enter
check "qmklist ended normally" wait_for 'code=0' 5
check "terminal sane" shell_is_back
finish
