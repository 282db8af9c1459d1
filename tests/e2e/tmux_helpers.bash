# Helpers of the end-to-end scripts: the real qmk in a real 80 x 25 terminal under tmux.
# Sourced by tests/e2e/*.sh, which are started as `bash SCRIPT BUILD_DIR SOURCE_DIR`.

build_dir=$(cd "${1:?build folder}" && pwd)
source_dir=$(cd "${2:?source folder}" && pwd)
qmk="$build_dir/qmk"

if ! command -v tmux >/dev/null 2>&1; then
    echo "SKIP: tmux is not installed"
    exit 0
fi
if [ ! -x "$qmk" ]; then
    echo "FAIL: $qmk is missing" >&2
    exit 1
fi

socket=""
sockets=()
terminals=0
work=$(mktemp -d /tmp/qme2e.XXXXXX)
failures=0

cleanup() {
    local s
    for s in "${sockets[@]}"; do tmux -L "$s" kill-server >/dev/null 2>&1 || true; done
    rm -rf "$work" 2>/dev/null || { sleep 1; rm -rf "$work"; }
}
trap cleanup EXIT

t() { tmux -L "$socket" "$@"; }

# write_config FILE [field=text ...]: the configuration file, fields named as in the record;
# those not named keep their built-in texts (blank, Y, 59 lines per page).
write_config() { "$build_dir/qm_write_config" "$@"; }

# Starts a plain shell with the prompt "$ " in an 80 x 25 terminal, in folder $1, with the
# extra environment given as the other arguments (e.g. NO_COLOR=1).
open_terminal() {
    local folder=$1
    shift
    [ -n "$socket" ] && t kill-server >/dev/null 2>&1
    # A server of its own for each terminal: a stopping server cannot take the new session along.
    terminals=$((terminals + 1))
    socket="qm-e2e-$$-$terminals"
    sockets+=("$socket")
    t -f /dev/null new-session -d -s qm -x 80 -y 25 -c "$folder" \
        env -i HOME="$work" HISTFILE=/dev/null PATH="/usr/bin:/bin" TERM=xterm-256color "$@" \
        bash --norc --noprofile
    t set-option -t qm status off >/dev/null
    t resize-window -t qm -x 80 -y 25 >/dev/null 2>&1 || true
    t send-keys -t qm 'PS1="$ "; clear' Enter
    check "shell prompt in a new terminal" wait_for '$' 10
}

# put FILE SIZE: a file of SIZE bytes ("xxx...") in the scanned folder $data, last written at
# $stamp.
put() { head -c "$2" /dev/zero | tr '\0' x >"$data/$1" && touch -d "$stamp" "$data/$1"; }

# From the main menu: "D", no scan, yesterday's tracker file (below today's) compared with
# today's, over the existing report file; no printing; back in the menu.
determine_two_files() {
    keys d Enter
    check "determine dialog" wait_for 'Determine Drive Changes' 5
    keys Tab Tab Tab n C-j
    check "report exists" wait_for 'Report File Exists' 5
    keys y
    check "first chooser" wait_for 'Compare With Which Tracker File?' 5
    keys Down Enter
    check "second chooser" wait_for 'Second Tracker File' 5
    keys Enter
    check "print choice" wait_for 'Print the Report?' 10
    keys Escape
    check "back in the menu" wait_for 'X -> Exit' 5
}

screen() { t capture-pane -p -t qm; }
row() { screen | sed -n "$(($1 + 1))p"; }
# Rows N to M (0-24) with their SGR codes as tmux sends them (ESC[4m underline, ESC[7m reverse).
styled_rows() { t capture-pane -e -p -t qm | sed -n "$(($1 + 1)),$(($2 + 1))p"; }
cursor() { t display-message -p -t qm '#{cursor_x} #{cursor_y}'; }
keys() { t send-keys -t qm "$@"; }
# The print menu's bar, where the cursor stands, is on entry N (0 "No Printing - Continue",
# 1 LPT1, 2 LPT2). It is on entry 0 when the menu comes, and again once a print has ended.
print_bar_on() { [ "$(cursor)" = "18 $((14 + $1))" ]; }

# Row N (0-24) contains the text / is exactly the text; the screen lacks the text.
row_has() { row "$1" | grep -qF -- "$2"; }
row_is() { [ "$(row "$1")" = "$2" ]; }
rows_have() { screen | sed -n "$(($1 + 1)),$(($2 + 1))p" | grep -qF -- "$3"; }
screen_lacks() { ! screen | grep -qF -- "$1"; }

# Waits until the screen shows the text (fixed string), at most $2 seconds (default 15).
wait_for() {
    local text=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        if screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    return 1
}

wait_for_row_is() {
    local i
    for ((i = 0; i < 50; i++)); do
        row_is "$1" "$2" && return 0
        sleep 0.1
    done
    return 1
}

# Waits until row N (0-24) begins with the text (a grep pattern), at most 5 seconds.
wait_for_row_starts() {
    local i
    for ((i = 0; i < 50; i++)); do
        row "$1" | grep -q -- "^$2" && return 0
        sleep 0.1
    done
    return 1
}

# Waits until the command succeeds, at most 15 seconds: for a state that no text on the screen
# shows (where the cursor is, who holds the terminal).
wait_until() {
    local i
    for ((i = 0; i < 150; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# Waits until the text is gone from the screen.
wait_gone() {
    local text=$1 limit=${2:-15} i
    for ((i = 0; i < limit * 10; i++)); do
        if ! screen | grep -qF -- "$text"; then return 0; fi
        sleep 0.1
    done
    return 1
}

# From the main menu: the create dialog accepted as filled, its PC folder made, the scan saved;
# back at the menu.
create_tracker() {
    keys c Enter
    wait_for 'Create Tracker File' 5
    keys C-j
    wait_for 'Folder Not Found' 5
    keys y
    check "tracker file saved" wait_for 'Tracker File Saved' 10
    keys Enter
    wait_for 'X -> Exit' 5
}

# From the main menu: the determine dialog accepted as filled with a scan now, the newest
# tracker file chosen, up to the message before the lister.
determine_to_lister() {
    keys d Enter
    check "determine dialog" wait_for 'Determine Drive Changes' 5
    keys C-j
    check "chooser" wait_for 'Compare With Which Tracker File?' 5
    keys Enter
    check "message before the lister" wait_for 'The lister shows the' 15
}

check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok   - $what"
    else
        echo "FAIL - $what"
        echo "----- screen -----"
        screen
        echo "------------------"
        failures=$((failures + 1))
    fi
}

# Waits until the pane runs the shell again: a program that is ending may still discard what
# is typed at it.
program_gone() {
    local i
    for ((i = 0; i < 100; i++)); do
        [ "$(t display-message -p -t qm '#{pane_current_command}')" = bash ] && return 0
        sleep 0.1
    done
    return 1
}

# The program has ended and handed back a sane terminal: the prompt answers a command typed
# with echo on (cooked mode) and the cursor is visible.
shell_is_back() {
    keys 'echo "back-$((40+2))"' Enter
    wait_for 'back-42' 10 && [ "$(t display-message -p -t qm '#{cursor_flag}')" = 1 ]
}

finish() {
    if [ "$failures" -gt 0 ]; then
        echo "$failures check(s) failed"
        exit 1
    fi
    echo "all checks passed"
}
