# The one way the end-to-end scripts start qmk as cron does: a session of its own with no
# terminal, stdin /dev/null, a bare environment (UTC, no printer, QUILLMARK_DRIVES=$drives).
# Sourced by the scripts that run the daily scan; they set $qmk, $work, $drives and $cron_dir.

out="$work/stdout"
err="$work/stderr"
as_other=""  # a command that runs qmk as another user (setpriv ...), or empty

# cron [VAR=value ...] [--] [qmk arguments]: qmk in $cron_dir with these variables besides;
# sets rc and leaves stdout in $out, stderr in $err.
cron() {
    local vars=()
    while [ $# -gt 0 ] && [[ $1 == [A-Za-z_]*=* ]]; do vars+=("$1"); shift; done
    [ "${1-}" = -- ] && shift
    (cd "$cron_dir" &&
        env -i PATH=/usr/bin:/bin HOME="$work" TZ=UTC QUILLMARK_DRIVES="$drives" QUILLMARK_LPT1= "${vars[@]}" \
            $as_other setsid -w "$qmk" "$@" </dev/null >"$out" 2>"$err")
    rc=$?
}
