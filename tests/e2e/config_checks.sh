# A configuration whose report folder is missing: the message, then the dialog with the cursor
# on that item; fixing it saves the file.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

folder="$work/cfg"
mkdir -p "$folder/data"
open_terminal "$folder"
keys "cd $folder && pwd -P" Enter
wait_for "$folder" 5

# The folder's DOS path as qmk sees it: start once, read the default from the dialog, leave.
keys "$qmk" Enter
wait_for 'Configure Quillmark' 20 || { check "dialog on the first start" false; finish; }
dospath=$(row 5 | sed -e 's/^.*Scan Directory[ .]*: *//' | awk '{print $1}')
check "dialog shows a DOS path" test "${dospath:1:2}" = ":\\"
keys Escape
wait_for 'X -> Exit' 5
keys Escape
wait_for 'Do you want to end Quillmark?' 5
keys Escape
wait_for 'Thank you for using Quillmark.' 10
check "Esc in the dialog wrote nothing" test ! -e "$folder/QMK.CFG"

# Scan directory exists (DATA), report path does not (GONE).
base=${dospath%\\}
write_config "$folder/QMK.CFG" "scanDirectory=$base\\DATA\\" "reportPath=$base\\GONE\\" pcName=PC1
keys clear Enter
keys "$qmk" Enter
check "missing folder message" wait_for 'The dialog opens on that folder.' 20
keys Enter
# Esc leaves the dialog with the folder still missing: the exit question, as at the menu;
# N comes back to the message and the dialog.
check "dialog after the message" wait_for 'Configure Quillmark' 5
keys Escape
check "Esc in the dialog asks whether to leave" wait_for 'Do you want to end Quillmark?' 5
keys n
check "N shows the message again" wait_for 'The dialog opens on that folder.' 5
keys Enter
check "dialog after the message" wait_for 'Configure Quillmark' 5
check "cursor on the report path (row 7, column 25)" test "$(cursor)" = "25 7"
keys Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete
keys Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete
keys Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete Delete
keys -l "$dospath\\DATA"
keys C-j
check "menu after the fix" wait_for 'X -> Exit' 10
check "saved notice" row_has 0 'Configuration File Has Been Saved.'
stored_field() {  # file, offset, width, expected text
    python3 -c 'import sys; f, o, w, t = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
sys.exit(open(f, "rb").read()[o:o + w] != (t.encode() + b"\0").ljust(w, b" "))' "$@"
}
check "report path stored with its final backslash" stored_field "$folder/QMK.CFG" 36 36 "$dospath\\DATA\\"
check "scan directory kept" stored_field "$folder/QMK.CFG" 0 36 "$dospath\\DATA\\"
keys Escape
wait_for 'Do you want to end Quillmark?' 5
keys Escape
check "exit screen" wait_for 'Thank you for using Quillmark.' 10
check "terminal sane" shell_is_back

# Started again with the folder gone: Esc, then Esc at the question, ends the program.
rmdir "$folder/data"
keys clear Enter
keys "$qmk" Enter
check "missing scan directory message" wait_for 'The dialog opens on that folder.' 20
keys Enter
wait_for 'Configure Quillmark' 5
keys Escape
check "the exit question again" wait_for 'Do you want to end Quillmark?' 5
keys Escape
check "Esc at the question ends qmk" wait_for 'Thank you for using Quillmark.' 10
check "terminal sane after leaving the checks" shell_is_back
finish
