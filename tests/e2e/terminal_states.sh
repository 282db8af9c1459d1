# The terminal as its user sees it: a window made too small and enlarged again, clicks where
# they land, and a terminal that cannot place the cursor.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/states"
mkdir -p "$machine/work/PC1" "$machine/data"
echo hello >"$machine/data/a.txt"
write_config "$machine/work/QMK.CFG" 'scanDirectory=C:\WORK\' 'reportPath=C:\WORK\' pcName=PC1

flag() { t display-message -p -t qm "#{$1}"; }
size() { t resize-window -t qm -x "$1" -y "$2" >/dev/null; }
# A left click on a cell (0-based column and row), press and release as the terminal sends them.
click() { keys -l $'\e[<0;'"$(($1 + 1));$(($2 + 1))M"$'\e[<0;'"$(($1 + 1));$(($2 + 1))m"; }

start_at_menu() {
    open_terminal "$machine/work" QUILLMARK_DRIVES="C=$machine" "$@"
    keys "$qmk" Enter
    wait_for 'Q U I L L M A R K' 10 && keys Space
    wait_for 'X -> Exit' 10
}

check "menu shown" start_at_menu
check "mouse reports clicks, not bare movement" \
    eval '[ "$(flag mouse_button_flag)" = 1 ] && [ "$(flag mouse_all_flag)" = 0 ]'

# The configure dialog's cursor survives a window too small for the screen.
keys f Enter
check "configure dialog" wait_for 'Configure Quillmark' 5
check "cursor shown in the dialog" test "$(flag cursor_flag)" = 1
size 79 25
check "enlarge request at 79 x 25" wait_for 'Please make the terminal at least 80 x 25 (it is 79 x 25).' 5
size 80 25
check "dialog back" wait_for 'Configure Quillmark' 5
check "cursor shown again" wait_until eval '[ "$(flag cursor_flag)" = 1 ]'

# At 40 x 10 the request is whole, and what is typed at it is not acted on.
size 40 10
check "request wrapped whole at 40 x 10" \
    eval "wait_for 'Please make the terminal at least' 5 && wait_for '80 x 25 (it is 40 x 10).' 2"
keys x Escape y
# The request drawn again for a new size: the keys, sent before it, have been read meanwhile.
size 41 10
check "request drawn again at 41 x 10" wait_for '(it is 41 x 10).' 5
size 80 25
check "keys typed at the request did nothing" eval "wait_for 'Configure Quillmark' 5 && [ \"\$(flag pane_current_command)\" = qmk ]"
check "no letter typed into the dialog" row_has 5 ': C:\WORK'
keys Escape

# Ctrl+C while the request is up: nothing wider than the terminal goes to the scrollback.
check "menu after the dialog" wait_for 'X -> Exit' 5
size 40 10
wait_for 'Please make the' 5
keys C-c
check "ended by Ctrl+C" program_gone
check "no screen spilled into the scrollback" test "$(flag history_size)" -le 2
size 80 25
check "terminal sane after Ctrl+C at the request" shell_is_back

# Clicks: a menu entry takes the bar, a click on the bar runs it.
check "menu for the clicks" start_at_menu
# The cursor stands on the bar. Down after the click shows that the click was taken in whole.
bar_on() { [ "$(cursor)" = "24 $1" ]; }
click 26 11
check "bar moved without running the entry" \
    eval "wait_until bar_on 11 && keys Down && wait_until bar_on 12 && screen_lacks 'Page 1 of 5'"
keys Up
wait_until bar_on 11
click 26 11
check "second click runs How To Use" wait_for 'Page 1 of 5' 5
keys Escape
check "menu back" eval "wait_gone 'Page 1 of 5' 5 && wait_for 'X -> Exit' 5"
keys -l $'\e[<2;30;8M\e[<2;30;8m'
check "the right button is Esc" wait_for 'Do you want to end Quillmark?' 5
keys Escape
check "program ended" program_gone

# A fatal stop leaves its screen; the prompt starts a line of its own under it.
open_terminal "$machine/work" QUILLMARK_DRIVES="C=$machine" QUILLMARK_MEMORY=1
keys "$qmk" Enter
wait_for 'Q U I L L M A R K' 10 && keys Space
check "fatal pop-up for want of memory" wait_for 'Quillmark has to stop.' 10
keys Space
check "ended after the pop-up" program_gone
check "footer kept above the prompt" row_has 23 'modified, new and removed files'
check "prompt at the start of the bottom row" eval '[ "$(cursor)" = "2 24" ] && row_is 24 "\$"'

# No cursor addressing: one line and exit code 8; the unattended scan needs no screen.
open_terminal "$machine/work" QUILLMARK_DRIVES="C=$machine" TERM=dumb
keys "$qmk; echo \"ended-\$?\"" Enter
check "dumb terminal refused" wait_for 'this terminal cannot place the cursor (TERM=dumb)' 10
check "with exit code 8" wait_for 'ended-8' 5
check "no escape sequence reached it" screen_lacks '['
keys clear Enter
keys "$qmk /SCAN; echo \"ended-\$?\"" Enter
check "the unattended scan still runs" wait_for 'ended-0' 30
check "today's tracker file written" compgen -G "$machine/work/PC1/D[0-9][0-9][0-9][0-9][0-9][0-9].QMK"
finish
