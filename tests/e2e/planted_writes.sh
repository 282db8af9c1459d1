# Writes that follow nothing planted: another user (nobody) who can write the report folder
# plants the report's name as a link to a file of the user who runs qmk, and names of the
# temporary-file pattern (links to that file, files of its own). The daily scan and the
# determine dialog replace the link itself, leave the linked file and the planted names alone,
# and remove only the stale temporary file that the user's own killed run left.
#
# The user who runs qmk is root in a shared report folder with the sticky bit (as /tmp), and an
# ordinary user (uid 4711) in a folder that both users may write; qmk runs from a copy that
# both can reach (the checkout may lie under /root).
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
planting_users

today=D$(TZ=UTC date +%y%m%d).QMK
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d).QMK
stamp='2026-12-01 09:00'
pattern='.qmk-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f].tmp'

# machine NAME OWNER RPT-MODE: drive D: (scanned) and E: (QMK.CFG, TRK\PC1, RPT, and the
# owner's private file SECRET), all the owner's; yesterday's tracker file is there already.
machine() {
    m="$work/$1"
    data="$m/data"
    home="$m/home"
    mkdir -p "$data/DOS" "$home/TRK/PC1" "$home/RPT" "$home/PRIVATE"
    put DOS/FORMAT.COM 100
    put KEEP.TXT 5
    echo secret >"$home/PRIVATE/SECRET"
    chmod 700 "$home/PRIVATE"
    write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
    chown -R "$2:$2" "$m"
    chmod 755 "$m"
    chmod "$3" "$home/RPT"
    drives="D=$data;E=$home,removable"
    cron_dir=$home
    cron /SCAN /QUIET
    mv "$home/TRK/PC1/$today" "$home/TRK/PC1/$yesterday"
    mv "$home/TRK/PC1/${today%.QMK}.QMN" "$home/TRK/PC1/${yesterday%.QMK}.QMN"
    mv "$home/TRK/PC1/${today%.QMK}.QMD" "$home/TRK/PC1/${yesterday%.QMK}.QMD"
    put ADDED.TXT 12
}

# What nobody plants in the report folder: the report's name as a link to SECRET, and names of
# the temporary-file pattern, as links to SECRET and as files.
plant() {
    local rpt="$home/RPT" i
    $nobody ln -s ../PRIVATE/SECRET "$rpt/HARDDRIV.RPT"
    for i in 0 1 2 3 4 5 6 7 8 9; do
        $nobody ln -s ../PRIVATE/SECRET "$rpt/.qmk-${i}00000000000000${i}.tmp"
        $nobody touch "$rpt/.qmk-${i}11111111111111${i}.tmp"
    done
    planted=$(cd "$rpt" && ls -A | sort)
}

# The report folder after a run: the report, a regular file of the owner in place of the link;
# nobody's names as they were; SECRET as it was.
report_replaced_the_link() {
    local rpt="$home/RPT" owner=$1
    [ -f "$rpt/HARDDRIV.RPT" ] && [ ! -L "$rpt/HARDDRIV.RPT" ] &&
        [ "$(stat -c %u "$rpt/HARDDRIV.RPT")" = "$owner" ] &&
        grep -qF 'ADDED.TXT      D:\' "$rpt/HARDDRIV.RPT" &&
        [ "$(cat "$home/PRIVATE/SECRET")" = secret ] &&
        [ "$(cd "$rpt" && ls -A | sort)" = "$planted" ]
}
no_temporary_file_of() {
    [ -z "$(find "$home" -name "$pattern" -user "$1")" ]
}

for who in "0 1777" "4711 0777"; do
    read -r owner mode <<<"$who"
    as_other=""
    [ "$owner" = 0 ] || as_other=$user
    machine "cron-$owner" "$owner" "$mode"
    plant
    # What killed runs of this user left, unlocked now.
    echo "half a report" >"$home/RPT/.qmk-0123456789abcdef.tmp"
    : >"$home/RPT/.qmk-fedcba9876543210.tmp"
    chown "$owner" "$home/RPT/.qmk-0123456789abcdef.tmp" "$home/RPT/.qmk-fedcba9876543210.tmp"
    cron /SCAN /QUIET /REPORT
    check "unattended as $owner: the report is written ($rc)" test "$rc" = 1
    check "unattended as $owner: nothing on stderr" test ! -s "$err"
    check "unattended as $owner: the link is replaced, SECRET and the planted names kept" \
        report_replaced_the_link "$owner"
    check "unattended as $owner: its own stale temporary files removed" no_temporary_file_of "$owner"
done

# The determine dialog of the ordinary user, two tracker files, replacing the existing report.
as_other=$user
machine dialog 4711 0777
cron /SCAN /QUIET  # today's tracker file, to compare with yesterday's
plant
open_terminal "$home" QUILLMARK_DRIVES="$drives" QUILLMARK_LPT1= TZ=UTC
keys "$user $qmk" Enter
check "main menu" wait_for 'X -> Exit' 20
determine_two_files
check "dialog: the link is replaced, SECRET and the planted names kept" report_replaced_the_link 4711
check "dialog: no temporary file left" no_temporary_file_of 4711
keys x
finish
