# The daily scan started from a shell: its console lines go to the same terminal as its
# screens and must still be there, above the prompt, once the program has ended.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/daily"
mkdir -p "$machine/work/PC1" "$machine/data/sub"
echo hello >"$machine/data/a.txt"
write_config "$machine/work/QMK.CFG" 'scanDirectory=C:\WORK\' 'reportPath=C:\WORK\' pcName=PC1

open_terminal "$machine/work" QUILLMARK_DRIVES="C=$machine"

# Runs "qmk /SCAN", lets the title banner go with a key, and waits for the shell.
daily_scan() {
    keys clear Enter
    keys "$qmk /SCAN; echo \"ended-\$?\"" Enter
    wait_for 'Q U I L L M A R K' 20 && keys Space
    wait_for 'ended-0' 30
}

check "first scan of the day ends" daily_scan
check "today's tracker file written" compgen -G "$machine/work/PC1/D[0-9][0-9][0-9][0-9][0-9][0-9].QMK"
check "no console line after a scan" screen_lacks 'No Drive Scan Performed'

check "second scan of the day ends" daily_scan
check "its console line is on the screen" \
    wait_for 'QMK: No Drive Scan Performed. Drives already scanned today.' 5
check "terminal sane" shell_is_back
finish
