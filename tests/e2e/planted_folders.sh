# Tracker folders that another user (nobody) can change, as the daily scan meets them.
#
# As root: nobody swaps the PC folder of a scan directory open to all for a link to a root-only
# folder, or makes the PC folder (a link, a folder of its own) in a sticky scan directory, or
# can write the report folder. The run writes and deletes nothing there or behind the link and
# ends with exit code 15, its stderr line naming the folder. A QMK.CFG that nobody may rewrite
# (to name root's private folder as the PC folder) ends it with exit code 14. Root's own
# folders still work.
#
# As an ordinary user (uid 4711), who is not restricted: nobody may write the PC folder too and
# plants names that list as tracker files (long names seen through their 8.3 alias, a lower-case
# name, a link named as an old tracker file). The retention deletes only the user's own files.
# qmk runs from a copy that both users can reach (the checkout may lie under /root).
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
planting_users

today=D$(TZ=UTC date +%y%m%d).QMK
stamp='2026-12-01 09:00'

# machine NAME OWNER: drive D: (scanned) and E: with QMK.CFG, the scan directory SCAN holding
# the PC folder PC1 with two old tracker files, the report folder RPT and the owner's private
# folder VAULT (mode 700) with files that must stay; all the owner's.
machine() {
    m="$work/$1"
    data="$m/data"
    home="$m/home"
    mkdir -p "$data" "$home/SCAN/PC1" "$home/RPT" "$home/VAULT"
    put KEEP.TXT 5
    printf 'old' >"$home/SCAN/PC1/D261101.QMK"
    printf 'old' >"$home/SCAN/PC1/D261102.QMK"
    echo archive >"$home/VAULT/ARCHIVE.QMK"
    echo secret >"$home/VAULT/SECRET"
    write_config "$home/QMK.CFG" 'scanDirectory=E:\SCAN\' 'reportPath=E:\RPT\' pcName=PC1
    chown -R "$2:$2" "$m"
    chmod 755 "$m" "$home"
    chmod 700 "$home/VAULT"
    drives="D=$data;E=$home,removable"
    cron_dir=$home
}
listing() { (cd "$1" && ls -A | grep -v '\.QMD$' | LC_ALL=C sort | tr '\n' ' '); }  # details files go with their tracker files
names() { printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' '; }
vault_intact() {
    [ "$(listing "$home/VAULT")" = "$(names ARCHIVE.QMK SECRET)" ] && [ "$(cat "$home/VAULT/SECRET")" = secret ]
}
refused() {
    [ "$rc" = 15 ] && grep -qF "Other users can change the $1 $2 ($3 is theirs or open to them)" "$err" &&
        [ "$(wc -l <"$err")" = 1 ] && [ -z "$(find "$m" -name "$today")" ]
}

# --- As root.
as_other=""
machine swapped 0
chmod 777 "$home/SCAN"
$nobody mv "$home/SCAN/PC1" "$home/SCAN/PC1.was"
$nobody ln -s "$home/VAULT" "$home/SCAN/PC1"
cron /SCAN /QUIET /FILES:1
check "root: PC folder swapped for a link in an open scan directory is refused ($rc)" \
    refused "tracker folder" 'E:\SCAN\PC1\' "$home/SCAN"
check "root: nothing written or deleted behind the link" vault_intact

machine stickylink 0
chmod 1777 "$home/SCAN"
rm -r "$home/SCAN/PC1"
$nobody ln -s "$home/VAULT" "$home/SCAN/PC1"
cron /SCAN /QUIET /FILES:1
check "root: nobody's link as the PC folder in a sticky scan directory is refused ($rc)" \
    refused "tracker folder" 'E:\SCAN\PC1\' "$home/SCAN/PC1"
check "root: nothing written or deleted behind nobody's link" vault_intact

machine stickyfolder 0
chmod 1777 "$home/SCAN"
rm -r "$home/SCAN/PC1"
$nobody mkdir "$home/SCAN/PC1"
$nobody touch "$home/SCAN/PC1/D261101.QMK"
cron /SCAN /QUIET /FILES:1
check "root: nobody's own PC folder is refused ($rc)" refused "tracker folder" 'E:\SCAN\PC1\' "$home/SCAN/PC1"
check "root: nobody's PC folder left as it was" test "$(listing "$home/SCAN/PC1")" = "$(names D261101.QMK)"

machine openreport 0
chmod 777 "$home/RPT"
cron /SCAN /QUIET /REPORT /FILES:1
check "root: a report folder open to all is refused before the scan ($rc)" \
    refused "report folder" 'E:\RPT\' "$home/RPT"
check "root: the tracker folder left as it was" test "$(listing "$home/SCAN/PC1")" = "$(names D261101.QMK D261102.QMK)"

machine opencfg 0
chmod 666 "$home/QMK.CFG"
write_config "$m/nobodys.cfg" 'scanDirectory=E:\' 'reportPath=E:\' pcName=VAULT
chmod 644 "$m/nobodys.cfg"
$nobody cp "$m/nobodys.cfg" "$home/QMK.CFG"
cron /SCAN /QUIET /FILES:1
check "root: a QMK.CFG open to all is no usable configuration ($rc)" \
    test "$rc" = 14 -a "$(cat "$err")" = "QMK: Other users can change E:\QMK.CFG ($home/QMK.CFG is theirs or open to them); run as root, no drive scan performed."
check "root: nothing written or deleted in the folder nobody's QMK.CFG names" vault_intact

machine own 0
chmod 1777 "$home/RPT"  # sticky, as /tmp: nobody cannot replace root's report
rm "$home/SCAN/PC1/"D2611*.QMK
cron /SCAN /QUIET
mv "$home/SCAN/PC1/$today" "$home/SCAN/PC1/D261130.QMK"  # yesterday's, to compare with
mv "$home/SCAN/PC1/${today%.QMK}.QMN" "$home/SCAN/PC1/D261130.QMN"
mv "$home/SCAN/PC1/${today%.QMK}.QMS" "$home/SCAN/PC1/D261130.QMS"
mv "$home/SCAN/PC1/${today%.QMK}.QMD" "$home/SCAN/PC1/D261130.QMD"
printf 'notes' >"$home/SCAN/PC1/Project Notes.qmkx"
printf 'readme' >"$home/SCAN/PC1/readme.qmk"
cron /SCAN /QUIET /REPORT /FILES:1
check "root: its own folders are scanned and reported ($rc)" test "$rc" = 0 -a ! -s "$err" -a -f "$home/RPT/HARDDRIV.RPT"
check "root: the retention keeps root's files that are no tracker files" \
    test "$(listing "$home/SCAN/PC1")" = "$(names "$today" "${today%.QMK}.QMN" "${today%.QMK}.QMS" "Project Notes.qmkx" QMK.LCK readme.qmk)"

# --- As an ordinary user in a PC folder that nobody may write too.
as_other=$user
machine shared 4711
chmod 777 "$home/SCAN/PC1"
for name in "Project Notes.qmkx" backup.QMK_old readme.qmk; do $nobody sh -c "printf nobody >'$home/SCAN/PC1/$name'"; done
$nobody ln -s ../../VAULT/SECRET "$home/SCAN/PC1/D261100.QMK"
cron /SCAN /QUIET /FILES:1
# What lists as a tracker file but is nobody's is named, once each: README.QMK, the link, and the
# two long names whose aliases end in .QMK.
names_left_alone() {
    [ "$(wc -l <"$err")" = 4 ] && grep -qF 'E:\SCAN\PC1\README.QMK is not a file of this user' "$err" &&
        grep -qF 'E:\SCAN\PC1\D261100.QMK is not a file of this user' "$err"
}
check "user: the scan in a folder others may write runs ($rc)" test "$rc" = 0
check "user: nobody's entries are named on stderr and left alone" names_left_alone
check "user: the retention deletes only the user's own tracker files" \
    test "$(listing "$home/SCAN/PC1")" = "$(names "$today" "${today%.QMK}.QMN" "${today%.QMK}.QMS" D261100.QMK "Project Notes.qmkx" QMK.LCK backup.QMK_old readme.qmk)"
check "user: the planted names and the linked file are as they were" \
    test "$(cat "$home/SCAN/PC1/readme.qmk")" = nobody -a -L "$home/SCAN/PC1/D261100.QMK" -a "$(cat "$home/VAULT/SECRET")" = secret
finish
