# qmklist on its own: paging, shifting, search (a text in a later 16 KiB block, a text that is
# only split across two lines), End and Home, the help screen, leaving with Esc, Q and X, the
# name window when no name is given, a sparse file beyond 4 GiB, and the SHIFT= byte patched in
# a copy of the program.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
qmklist="$build_dir/qmklist"

# 400 lines of 61 bytes: the Zebra line lies past the first 16 KiB; "pan" ends line 100 and
# "da" starts line 101.
awk 'BEGIN { for (i = 0; i < 400; i++) {
    s = sprintf("Line %03d abcdefghijklmnopqrstuvwxyz .........................", i)
    if (i == 100) s = s " pan"
    if (i == 101) s = "da " s
    if (i == 350) s = s " Zebra crossing"
    print s } }' >"$work/sample.txt"

row_starts() { row "$1" | grep -q "^$2"; }
runs=0
exit_code_is() {
    runs=$((runs + 1))
    keys "echo \"rc=\$?/$runs\"" Enter
    wait_for "rc=$1/$runs" 5
}

open_terminal "$work"
keys "$qmklist sample.txt" Enter
check "first screen" wait_for 'Line 000' 10
check "title row" row_has 0 'Quillmark Lister'
check "key row" row_has 24 'F1 Help'
check "22 lines on rows 1 to 22" eval "row_starts 1 'Line 000' && row_starts 22 'Line 021' && row_is 23 ''"

keys NPage
check "PgDn" wait_for_row_starts 1 'Line 022'
keys Down Down Up
check "Down Down Up" wait_for_row_starts 1 'Line 023'
keys PPage
check "PgUp" wait_for_row_starts 1 'Line 001'
keys Right
check "Right shifts by 8" wait_for_row_starts 1 ' abcdefghijklmnopqrstuvwxyz'
keys Right
check "Right again shifts by 16" wait_for_row_starts 1 'hijklmnopqrstuvwxyz'
keys Left
check "Left back to column 0" wait_for_row_starts 1 'Line 001'

keys f
check "search window" wait_for 'Find Text' 5
keys zebra Enter
check "text found in a later 16 KiB block is the top line" wait_for_row_starts 1 'Line 350'
check "found text on screen" row_has 1 'Zebra crossing'
check "search window gone" screen_lacks 'Find Text'

keys Home f
wait_for 'Find Text' 5
keys panda Enter
check "a text split across two lines is not found" wait_for 'Text not found' 5
check "the view stays at the top" row_starts 1 'Line 000'

keys End
check "End reaches the end of the file" wait_for 'End of file' 5
check "text area blank at the end" row_is 1 ''
keys Up
check "Up from the end shows the last line" wait_for_row_starts 1 'Line 399'
check "message cleared by a navigation key" screen_lacks 'End of file'

keys F1
check "help screen" wait_for 'Any key: back to the file' 5
keys Down
check "a key closes the help screen" wait_gone 'Any key: back to the file' 5
check "the view as before the help" row_starts 1 'Line 399'

keys Escape
check "Esc leaves" program_gone
check "exit code 0 after Esc" exit_code_is 0
check "terminal sane after the lister" shell_is_back

for key in q X; do
    keys clear Enter "$qmklist sample.txt" Enter
    wait_for 'Line 000' 10
    keys "$key"
    check "$key leaves" program_gone
    check "exit code 0 after $key" exit_code_is 0
done

# Unlike qmk, the lister ends on Ctrl+C, as terminal programs do.
keys clear Enter "$qmklist sample.txt" Enter
wait_for 'Line 000' 10
keys C-c
check "Ctrl+C ends the lister" program_gone
check "terminal sane after Ctrl+C" shell_is_back

keys clear Enter "$qmklist" Enter
check "no name: the name window asks for one" wait_for 'Type the name of the file to show' 10
keys sample.txt Enter
check "the typed name is shown" wait_for 'Line 000' 10
keys Escape
program_gone

# A sparse file beyond 4 GiB: its start, then End and the lines before the end.
printf 'first line\n' >"$work/huge.txt"
truncate -s 5G "$work/huge.txt"
printf '\nline A\nline B\n' >>"$work/huge.txt"
keys clear Enter "$qmklist huge.txt" Enter
check "beyond 4 GiB: the first screen" wait_for_row_starts 1 'first line'
keys End
check "beyond 4 GiB: End" wait_for 'End of file' 10
keys Up
check "beyond 4 GiB: the last line" wait_for_row_starts 1 'line B'
keys Up
check "beyond 4 GiB: the line before" eval "wait_for_row_starts 1 'line A' && row_starts 2 'line B'"
keys Home
check "beyond 4 GiB: Home" wait_for_row_starts 1 'first line'
keys Escape
program_gone
rm -f "$work/huge.txt"

keys clear Enter "$qmklist missing.txt" Enter
check "a missing file is refused" wait_for 'File Not Found' 10
check "exit code 8 after a start-up error" exit_code_is 8

# The settings as delivered, each once in the program file; then SHIFT= patched to 4 and ATTR=
# to 1Eh (yellow on blue) in a copy. Row 1 in colour: light cyan on black as delivered.
text_colours() { t capture-pane -e -p -t qm | sed -n 2p | grep -qF "$1"; }
check "ATTR= 0 and SHIFT= 8 in the program file" \
    test "$(perl -0777 -ne 'print scalar(() = /ATTR=\x00|SHIFT=\x08/g)' "$qmklist")" = 2
keys clear Enter "$qmklist sample.txt" Enter
wait_for 'Line 000' 10
check "text light cyan on black as delivered" text_colours $'\e[96m\e[40mLine 000'
keys Escape
program_gone
mkdir -p "$work/patched"
cp "$qmklist" "$work/patched/qmklist"
perl -pi -e 's/SHIFT=\x08/SHIFT=\x04/; s/ATTR=\x00/ATTR=\x1E/' "$work/patched/qmklist"
keys clear Enter "$work/patched/qmklist sample.txt" Enter
wait_for 'Line 000' 10
check "the patched copy draws yellow on blue" text_colours $'\e[93m\e[44mLine 000'
keys Right
check "the patched copy shifts by 4" wait_for_row_starts 1 ' 000 abcdefghij'
keys Escape
program_gone
finish
