# A report shown from qmk with a lister started as a child: the terminal is the child's while
# it runs (Ctrl+C and Ctrl+Z included) and qmk's screen is back exactly as it was afterwards:
# a stand-in lister script, qmklist found beside qmk, and less by name.
# The probe stands in for the determine flow: background and banner, a key, the report in the
# lister, a key, then it ends with the lister's return code.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

probe="$build_dir/qm_view_probe"
folder="$work/view"
mkdir -p "$folder"
printf 'QUILLMARK CHANGE REPORT\r\nline two of the report\r\n' > "$folder/HARDDRIV.RPT"
cat > "$folder/SHOWRPT" <<'LISTER'
#!/bin/sh
printf 'lister got %s\n' "$1"
head -n 2 "$1"
printf 'lister waits\n'
read answer
exit 4
LISTER
chmod +x "$folder/SHOWRPT"

before=""
# Starts the probe on the report with the lister $1 and passes the message shown before it.
start_probe() {
    open_terminal "$folder"
    keys "$probe HARDDRIV.RPT $1" Enter
    # The screen is whole once the cursor has gone to its place at the end of the drawing.
    wait_for 'Q U I L L M A R K' 10 && wait_until eval '[ "$(cursor)" = "0 0" ]' || return 1
    before=$(screen)
    before_cursor=$(t display-message -p -t qm '#{cursor_flag}')
    keys Enter
    wait_for 'The lister shows the' 5 || return 1
    keys Enter
}

screen_is_back() {
    local i
    for ((i = 0; i < 50; i++)); do
        if [ "$(screen)" = "$before" ] &&
            [ "$(t display-message -p -t qm '#{cursor_flag}')" = "$before_cursor" ]; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

# Ends the probe and shows its exit code at the prompt.
end_probe() {
    keys Enter
    program_gone && keys 'echo "code=$?"' Enter
}

echo "# a lister that ends by itself"
check "probe started" start_probe showrpt
check "lister gets the report's host path" wait_for "lister got $folder/HARDDRIV.RPT" 5
check "lister reads the report" wait_for 'line two of the report' 5
keys Enter
check "screen back exactly after the lister" screen_is_back
end_probe
check "lister's return code kept" wait_for 'code=4' 5

echo "# Ctrl+C while the lister runs ends the lister, not qmk"
check "probe started" start_probe showrpt
check "lister waits" wait_for 'lister waits' 5
keys C-c
check "screen back after Ctrl+C" screen_is_back
check "qmk still running" test "$(t display-message -p -t qm '#{pane_current_command}')" != bash
end_probe
check "terminal sane after Ctrl+C in the lister" shell_is_back

echo "# Ctrl+Z while the lister runs stops both; fg gives the terminal back to the lister"
check "probe started" start_probe showrpt
check "lister waits" wait_for 'lister waits' 5
keys C-z
check "stopped at the shell" wait_for 'Stopped' 5
keys fg Enter
check "lister holds the terminal again" \
    wait_until eval '[ "$(t display-message -p -t qm "#{pane_current_command}")" != bash ]'
keys -l 'typed after fg'
keys Enter
check "screen back after the lister ended" screen_is_back
end_probe
check "return code kept after the stop" wait_for 'code=4' 5
check "terminal sane after the stop" shell_is_back

echo "# qmklist, found beside qmk"
check "probe started" start_probe qmklist.com
check "qmklist shows the report" wait_for 'line two of the report' 10
keys C-z
check "qmklist stopped at the shell" wait_for 'Stopped' 5
keys fg Enter
check "qmklist back after fg" wait_for 'line two of the report' 5
keys Escape
check "screen back after qmklist" screen_is_back
end_probe
check "qmklist ended normally" wait_for 'code=0' 5
check "terminal sane after qmklist" shell_is_back

if [ -x /usr/bin/less ]; then
    echo "# an outside lister by name: less"
    check "probe started" start_probe less
    check "less shows the report" wait_for 'line two of the report' 5
    keys C-z
    check "less stopped at the shell" wait_for 'Stopped' 5
    keys fg Enter
    check "less back after fg" wait_for 'line two of the report' 5
    keys q
    check "screen back after less" screen_is_back
    end_probe
    check "less ended normally" wait_for 'code=0' 5
    check "terminal sane after less" shell_is_back
fi
finish
