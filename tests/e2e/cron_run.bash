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

# For the scripts that plant files as another user, which need root and setpriv (else the
# script ends with SKIP): $nobody (uid 65534) plants, $user (uid 4711) is an ordinary user who
# runs qmk, and $qmk becomes a copy in the work folder, which both can enter (the checkout may
# lie under /root).
planting_users() {
    if [ "$(id -u)" != 0 ] || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
        echo "SKIP: planting as another user needs root and setpriv"
        exit 0
    fi
    chmod 755 "$work"
    mkdir "$work/bin"
    cp "$qmk" "$work/bin/qmk"
    qmk="$work/bin/qmk"
    nobody="setpriv --reuid=65534 --regid=65534 --clear-groups"
    user="setpriv --reuid=4711 --regid=4711 --clear-groups"
}
