# qmklist on a report written in UTF-8: its names show one character a cell, and Find takes an
# accented letter typed on the terminal in either case; U shows the same bytes as CP437.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
qmklist="$build_dir/qmklist"
# The terminal's server reads and shows UTF-8.
export LC_ALL=C.UTF-8

{
    printf 'Change report\n\n'
    for i in $(seq 1 40); do printf 'C:\\DATA\\FILE%02d.TXT   unchanged\n' "$i"; done
    printf 'Änderungen jörg résumé   new\n'
    printf 'C:\\JÖRG\\ÜBER.TXT   changed\n'
} >"$work/report.txt"

open_terminal "$work"
keys "$qmklist report.txt" Enter
check "first screen" wait_for 'Change report' 10
keys NPage
check "names in UTF-8 shown as their letters" wait_for 'Änderungen jörg résumé   new' 5
check "one character a cell: the columns after the names are in place" \
    eval "row_is 21 'Änderungen jörg résumé   new' && row_is 22 'C:\\JÖRG\\ÜBER.TXT   changed'"
keys Right
check "Right shifts by characters" wait_for_row_starts 21 'en jörg résumé   new'

keys Home f
check "search window" wait_for 'Find Text' 5
keys 'JÖRG' Enter
check "a text typed in upper case found in lower case" wait_for_row_starts 1 'Änderungen jörg'
keys n
check "found again in upper case" wait_for_row_starts 1 'C:.JÖRG'

keys u
check "U shows the bytes as CP437" wait_for_row_starts 1 'C:.J├ûRG'
keys u
check "and U again as UTF-8" wait_for_row_starts 1 'C:.JÖRG'
keys Escape
program_gone
finish
