# First start in an empty folder: background, banner, the configure dialog with the defaults,
# the save and its notice, the next start without the dialog, and the exit screen that stays.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

for mode in colour mono; do
    echo "# $mode"
    folder="$work/$mode"
    mkdir -p "$folder"
    if [ "$mode" = mono ]; then open_terminal "$folder" NO_COLOR=1; else open_terminal "$folder"; fi

    keys "$qmk" Enter
    check "title banner" wait_for 'Q U I L L M A R K' 10
    check "background behind the banner" row_has 0 'Hard Disk Change Tracker'
    check "configure dialog opens after the banner" wait_for 'Configure Quillmark' 15
    check "no configuration file yet" test ! -e "$folder/QMK.CFG"
    check "scan directory is the current folder" row_has 5 'C:\TMP\'
    check "report path is the current folder" row_has 7 'C:\TMP\'
    check "lister QMKLIST.COM found" row_has 9 'QMKLIST.COM'
    if [ "$mode" = mono ]; then
        check "a field that is not current is underlined" eval "styled_rows 7 7 | grep -qF $'\e[4m'"
    fi

    keys C-j   # Ctrl+Enter accepts the dialog
    check "menu after saving" wait_for 'X -> Exit' 10
    check "saved notice above the menu" row_has 0 'Configuration File Has Been Saved.'
    if [ "$mode" = mono ]; then
        check "the notice stands out" eval "styled_rows 0 0 | grep -qF $'\e[7m'"
        check "nothing of the menu is underlined" eval "! styled_rows 1 24 | grep -qF $'\e[4m'"
    fi
    check "QMK.CFG holds 179 bytes" test "$(stat -c %s "$folder/QMK.CFG" 2>/dev/null)" = 179

    # Help and back: the notice is shown with the menu only once.
    keys h Enter
    check "help page 1" wait_for 'Page 1 of 5' 5
    keys Escape
    # Page 1 lists "X -> Exit" too: the menu is back only once the page has gone.
    check "menu again" eval "wait_gone 'Page 1 of 5' 5 && wait_for 'X -> Exit' 5"
    check "notice gone on the next pass" screen_lacks 'Configuration File Has Been Saved.'

    # Esc then N shows the menu again; Esc then Esc ends.
    keys Escape
    check "exit confirmation" wait_for 'Do you want to end Quillmark?' 5
    keys N
    check "N goes back to the menu" wait_gone 'Do you want to end Quillmark?' 5
    check "menu still there" wait_for 'X -> Exit' 2
    keys Escape
    wait_for 'Do you want to end Quillmark?' 5
    keys Escape
    check "exit screen after the program" wait_for 'Thank you for using Quillmark.' 10
    check "prompt on the bottom row" wait_for_row_is 24 '$'
    check "exit screen stays above the prompt" rows_have 0 23 'Thank you for using Quillmark.'
    check "terminal sane afterwards" shell_is_back

    # The next start loads the file: straight to the menu.
    keys clear Enter
    keys "$qmk" Enter
    check "second start reaches the menu" wait_for 'X -> Exit' 15
    check "no dialog on the second start" screen_lacks 'Folders and names'
    keys Escape
    wait_for 'Do you want to end Quillmark?' 5
    keys y
    check "y ends the program" wait_for 'Thank you for using Quillmark.' 10
    check "terminal sane after the second run" shell_is_back
done
finish
