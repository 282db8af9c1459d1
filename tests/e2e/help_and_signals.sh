# "/?" shows the five help pages and ends; a signal ends qmk with the terminal restored.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

folder="$work/help"
mkdir -p "$folder"
for mode in colour mono; do
    echo "# $mode"
    if [ "$mode" = mono ]; then open_terminal "$folder" NO_COLOR=1; else open_terminal "$folder"; fi
    keys "$qmk '/?'" Enter
    for page in 1 2 3 4 5; do
        check "help page $page" wait_for "Page $page of 5" 10
        keys Space
    done
    check "program ended after page 5" wait_for_row_is 24 '$'
    check "no menu was shown" screen_lacks 'X -> Exit'
    check "terminal sane after /?" shell_is_back
done

# A refused keep count in a terminal: the notice, then its stderr line below the shell prompt's
# restored screen, not lost with the alternate screen.
open_terminal "$folder"
keys "$qmk /SCAN /FILES:abc; echo \"rc=\$?\"" Enter
check "the /FILES: notice" wait_for 'whole number from 1 to 364' 10
keys Space
check "refused with exit 13" wait_for 'rc=13' 10
check "its line kept for after the screen" wait_for '/FILES:abc is not a whole number of tracker files from 1 to 364' 5
check "terminal sane after the refusal" shell_is_back
# An argument qmk does not know is refused in a terminal too, before any screen.
keys clear Enter "$qmk --bogus; echo \"rc=\$?\"" Enter
check "an unknown argument is refused with exit 13" wait_for 'rc=13' 10
check "its line names it, and no screen was shown" \
    eval "screen | grep -qF 'QMK: Unknown argument --bogus' && screen_lacks 'Q U I L L M A R K'"

# The terminal is handed back whole when qmk is ended by a signal.
for signal in INT TERM HUP; do
    open_terminal "$folder"
    keys "$qmk" Enter
    check "running before SIG$signal" wait_for 'Q U I L L M A R K' 10
    shell_pid=$(t display-message -p -t qm '#{pane_pid}')
    qmk_pid=$(pgrep -P "$shell_pid" -x qmk | head -1)
    check "qmk found as the shell's child" test -n "$qmk_pid"
    [ -n "$qmk_pid" ] && kill "-$signal" "$qmk_pid"
    check "qmk ended by SIG$signal" program_gone
    check "terminal sane after SIG$signal" shell_is_back
done

# Ctrl+C typed at the keyboard acts as Esc where it is: it cancels the dialog, asks at the
# menu whether to leave and, at that question, leaves; also when the terminal reports it as a
# modified key (modifyOtherKeys, or the CSI u form) instead of the byte 03h.
for ctrl_c in C-c $'\e[27;5;99~' $'\e[99;5u'; do
    open_terminal "$folder"
    name=$(printf %q "$ctrl_c")
    press_ctrl_c() { if [ "$ctrl_c" = C-c ]; then keys C-c; else keys -l "$ctrl_c"; fi; }
    keys "$qmk" Enter
    check "running before Ctrl+C" wait_for 'Q U I L L M A R K' 10
    keys Space
    check "first-run dialog" wait_for 'Configure Quillmark' 10
    press_ctrl_c
    check "Ctrl+C ($name) cancels the dialog" eval "wait_gone 'Folders and names' 5 && wait_for 'X -> Exit' 5"
    press_ctrl_c
    check "Ctrl+C ($name) at the menu asks" wait_for 'Do you want to end Quillmark?' 5
    keys n
    check "n keeps qmk running" eval "wait_gone 'Do you want to end Quillmark?' 5 && wait_for 'X -> Exit' 5"
    press_ctrl_c
    wait_for 'Do you want to end Quillmark?' 5
    press_ctrl_c
    check "Ctrl+C ($name) at the question leaves" wait_for 'Thank you for using Quillmark.' 10
    check "exit code 0 after Ctrl+C ($name)" eval "program_gone && keys 'echo code=\$?' Enter && wait_for 'code=0' 5"
    check "terminal sane after Ctrl+C ($name)" shell_is_back
done

# Ctrl+Z reported as a modified key suspends qmk as the byte 1Ah does; fg brings it back.
open_terminal "$folder"
keys "$qmk" Enter
check "running before Ctrl+Z" wait_for 'Q U I L L M A R K' 10
keys -l $'\e[27;5;122~'
check "suspended by a reported Ctrl+Z" wait_for 'Stopped' 10
keys fg Enter
check "back after fg" wait_for 'Q U I L L M A R K' 10
keys Escape
check "keys reach it after the resume" wait_for 'Configure Quillmark' 10
keys Escape
check "main menu after the configure dialog" wait_for 'X -> Exit' 10
keys Escape
check "exit question" wait_for 'Do you want to end Quillmark?' 5
keys Escape
check "exit screen" wait_for 'Thank you for using Quillmark.' 10
check "terminal sane after the resumed run" shell_is_back
finish
