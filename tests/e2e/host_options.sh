# --help and --version of both programs: the text on stdout, exit code 0 and no screen, with a
# terminal and without one, whatever the machine settings; a failed stdout is said and fails.
# A start-up message of the lister stands on a line of its own, the prompt below it.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

qmklist="$build_dir/qmklist"
out="$work/stdout"
err="$work/stderr"
version_line='^(qmk|qmklist) \(Quillmark\) [0-9]+\.[0-9]+\.[0-9]+$'

# No terminal, as cron runs it; a drive map that would stop a start on the spot.
detached() {
    env -i PATH=/usr/bin:/bin QUILLMARK_DRIVES="C=$work/missing" setsid -w "$@" </dev/null >"$out" 2>"$err"
}
for program in qmk qmklist; do
    detached "$build_dir/$program" --help
    rc=$?
    check "$program --help without a terminal: usage on stdout, exit 0" \
        eval "[ $rc = 0 ] && head -1 '$out' | grep -q '^Usage: $program ' && grep -q '^Manual: man $program' '$out' && [ ! -s '$err' ]"
    detached "$build_dir/$program" --version
    rc=$?
    check "$program --version without a terminal: one line, exit 0" \
        eval "[ $rc = 0 ] && [ \$(wc -l <'$out') = 1 ] && grep -qE '$version_line' '$out' && [ ! -s '$err' ]"
    env -i PATH=/usr/bin:/bin "$build_dir/$program" --help >/dev/full 2>"$err"
    rc=$?
    check "$program --help to a full stdout fails and says so" \
        eval "[ $rc = 1 ] && grep -q '^$program: cannot write to standard output' '$err'"
done
detached "$qmk" --help
check "qmk --help names the DOS options and the machine settings" \
    eval "grep -qF '/SCAN [/QUIET]' '$out' && grep -q QUILLMARK_DRIVES '$out'"

# With a terminal: the text in the shell, no screen, the prompt after it.
open_terminal "$work"
keys "$qmk --help; echo \"rc1=\$?\"" Enter
check "qmk --help in a terminal prints the usage" wait_for 'rc1=0' 10
check "qmk --help starts no screen" eval "rows_have 0 24 'Usage: qmk' && screen_lacks 'Q U I L L M A R K'"
keys clear Enter "$qmklist --version; echo \"rc2=\$?\"" Enter
check "qmklist --version in a terminal" eval "wait_for 'rc2=0' 10 && rows_have 0 24 'qmklist (Quillmark)'"
keys clear Enter "$qmk /SCAN --version" Enter
check "--version wins over the DOS options" eval "wait_for 'qmk (Quillmark)' 10 && program_gone"

keys clear Enter "$qmklist missing.txt" Enter
check "File Not Found ends its line: the prompt is on the next" \
    eval "wait_for 'File Not Found' 10 && program_gone && [ \"\$(screen | grep -A1 -x 'File Not Found' | tail -1)\" = '\$' ]"
check "terminal sane afterwards" shell_is_back
finish
