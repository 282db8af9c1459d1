# Tracker files that another user (nobody) plants in root's sticky PC folder (mode 1777, which a
# run as root accepts): none of them steers root's daily scan. Today's name taken by nobody's
# copy or folder: the scan runs and saves under the next letter. A newer baseline of nobody's:
# root's own scan is compared. Nobody's files where the retention looks: root's kept, nobody's
# left alone. Nobody's lock file: refused at once, even while nobody holds its lock. Each of
# nobody's entries is named on stderr; what root writes is for root alone (mode 600).
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
planting_users

day() { echo "D$(TZ=UTC date -d "$1" +%y%m%d)"; }
today=$(day today)
yesterday=$(day yesterday)
stamp='2026-12-01 09:00'

# machine NAME: drive D: (scanned) and E: with QMK.CFG, the sticky PC folder TRK\PC1 holding
# yesterday's scan of root's, and the report folder RPT; then a file is added to D:.
machine() {
    m="$work/$1"
    data="$m/data"
    home="$m/home"
    trk="$home/TRK/PC1"
    mkdir -p "$data" "$trk" "$home/RPT"
    put KEEP.TXT 5
    write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
    chmod 755 "$m" "$home"
    chmod 1777 "$trk"
    drives="D=$data;E=$home,removable"
    cron_dir=$home
    cron /SCAN /QUIET
    mv "$trk/$today.QMK" "$trk/$yesterday.QMK"
    mv "$trk/$today.QMN" "$trk/$yesterday.QMN"
    mv "$trk/$today.QMS" "$trk/$yesterday.QMS"
    mv "$trk/$today.QMD" "$trk/$yesterday.QMD"
    # A copy of that scan that nobody may read, to plant.
    cp "$trk/$yesterday.QMK" "$m/scan.copy"
    chmod 644 "$m/scan.copy"
    put ADDED.TXT 12
}
listing() { (cd "$trk" && ls -A | grep -v '\.QMD$' | LC_ALL=C sort | tr '\n' ' '); }  # details files go with their tracker files
names() { printf '%s\n' "$@" | LC_ALL=C sort | tr '\n' ' '; }
# named PATH...: stderr holds exactly one warning for each DOS path given, and nothing else.
named() {
    local path
    [ "$(wc -l <"$err")" = $# ] || return 1
    for path in "$@"; do
        grep -qxF "QMK: Warning: $path is not a file of this user in a folder others may write; it is left alone." "$err" || return 1
    done
}
nobodys() { [ "$(stat -c %u "$trk/$1")" = 65534 ]; }
reported_since() {
    [ "$(cat "$out")" = " QMK: 0 modified, 1 new, 0 missing in $1 since $2 (report in E:\\RPT\\HARDDRIV.RPT)" ] &&
        grep -qF 'ADDED.TXT      D:\' "$home/RPT/HARDDRIV.RPT"
}

machine copied
$nobody cp "$m/scan.copy" "$trk/$today.QMK"
cron /SCAN /QUIET /REPORT
check "today's name copied in by nobody: the scan runs and reports ($rc)" \
    reported_since "${today}A.QMK" "$yesterday.QMK"
check "today's name copied in by nobody: exit code 1 (new files)" test "$rc" = 1
check "today's name copied in by nobody: it is named" named "E:\\TRK\\PC1\\$today.QMK"
check "today's name copied in by nobody: saved under the next letter, nobody's copy left" \
    test "$(listing)" = "$(names "$today.QMK" "${today}A.QMK" "${today}A.QMN" "${today}A.QMS" "$yesterday.QMK" "$yesterday.QMN" "$yesterday.QMS" QMK.LCK)"
planted_kept() { nobodys "$1" && cmp -s "$trk/$1" "$m/scan.copy"; }
check "today's name copied in by nobody: nobody's copy is as it was" planted_kept "$today.QMK"
cron /SCAN /QUIET /REPORT
check "a second run of the day finds root's own scan ($rc)" \
    test "$rc" = 1 -a "$(cat "$out")" = " QMK: Drives already scanned today; 0 modified, 1 new, 0 missing in ${today}A.QMK since $yesterday.QMK (report in E:\\RPT\\HARDDRIV.RPT)"

machine folder
$nobody mkdir "$trk/$today.QMK"
cron /SCAN /QUIET /REPORT
check "today's name a folder of nobody's: the scan runs and reports ($rc)" reported_since "${today}A.QMK" "$yesterday.QMK"
check "today's name a folder of nobody's: exit code 1 (new files)" test "$rc" = 1
check "today's name a folder of nobody's: it is named" named "E:\\TRK\\PC1\\$today.QMK"

machine letters
for letter in "" A B C D E F G H I J K L M N O P Q R S T U V W X Y Z; do $nobody touch "$trk/$today$letter.QMK"; done
cron /SCAN /QUIET
check "every name of today nobody's: no scan, exit code 15 ($rc)" \
    test "$rc" = 15 -a "$(tail -n 1 "$err")" = "QMK: Today's names $today.QMK to ${today}Z.QMK in E:\\TRK\\PC1\\ are all taken by what is no tracker file of this user; no drive scan performed."

machine baseline
# Nobody's copy of a scan that sorts, and was saved, after root's yesterday.
$nobody cp "$m/scan.copy" "$trk/${yesterday}Z.QMK"
cron /SCAN /QUIET /REPORT
check "a baseline planted by nobody is not compared ($rc)" reported_since "$today.QMK" "$yesterday.QMK"
check "a baseline planted by nobody: exit code 1 (new files)" test "$rc" = 1
check "a baseline planted by nobody is named" named "E:\\TRK\\PC1\\${yesterday}Z.QMK"
check "a baseline planted by nobody is left as it was" planted_kept "${yesterday}Z.QMK"

machine retention
for d in "3 days ago" "4 days ago"; do
    cp -p "$trk/$yesterday.QMK" "$trk/$(day "$d").QMK"
done
for i in 1 2 3 4 5 6; do $nobody touch "$trk/ZZZZZZZ$i.QMK"; done
cron /SCAN /QUIET /FILES:3
check "retention among nobody's files runs ($rc)" test "$rc" = 0
check "retention keeps root's newest, deletes root's oldest, leaves nobody's" \
    test "$(listing)" = "$(names "$today.QMK" "$today.QMN" "$today.QMS" "$yesterday.QMK" "$yesterday.QMN" "$yesterday.QMS" "$(day "3 days ago").QMK" \
        QMK.LCK ZZZZZZZ1.QMK ZZZZZZZ2.QMK ZZZZZZZ3.QMK ZZZZZZZ4.QMK ZZZZZZZ5.QMK ZZZZZZZ6.QMK)"
check "retention names each of nobody's files once" \
    named 'E:\TRK\PC1\ZZZZZZZ1.QMK' 'E:\TRK\PC1\ZZZZZZZ2.QMK' 'E:\TRK\PC1\ZZZZZZZ3.QMK' \
        'E:\TRK\PC1\ZZZZZZZ4.QMK' 'E:\TRK\PC1\ZZZZZZZ5.QMK' 'E:\TRK\PC1\ZZZZZZZ6.QMK'
private() {
    local f
    for f in "$trk/$today.QMK" "$trk/$today.QMN" "$trk/QMK.LCK"; do [ "$(stat -c %a "$f")" = 600 ] || return 1; done
}
check "what root writes is for root alone" private

machine lock
rm "$trk/QMK.LCK"
$nobody touch "$trk/QMK.LCK"
# Nobody holds the lock of the file it made, for as long as it lives.
$nobody /usr/bin/python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "r+"); fcntl.lockf(f, fcntl.LOCK_EX, 1, 0); print("held", flush=True); time.sleep(300)' \
    "$trk/QMK.LCK" >"$work/holder" &
holder=$!
while [ ! -s "$work/holder" ] && kill -0 "$holder" 2>/dev/null; do sleep 0.1; done
cron /SCAN /QUIET
kill "$holder" 2>/dev/null
check "a lock file of nobody's is refused at once ($rc)" \
    test "$rc" = 21 -a "$(cat "$err")" = "QMK: The lock file E:\\TRK\\PC1\\QMK.LCK is another user's; remove it. No drive scan performed."
check "a lock file of nobody's: nothing scanned" test ! -e "$trk/$today.QMK"

# A report replaced keeps the group and modes of root's own file: an administrator's sharing.
machine shared
chgrp daemon "$trk/$yesterday.QMK"
chmod 640 "$trk/$yesterday.QMK"
cp "$trk/$yesterday.QMK" "$home/RPT/HARDDRIV.RPT"
chgrp daemon "$home/RPT/HARDDRIV.RPT"
chmod 640 "$home/RPT/HARDDRIV.RPT"
cron /SCAN /QUIET /REPORT
check "a replaced report keeps its group and modes ($rc)" \
    test "$rc" = 1 -a "$(stat -c '%a %G' "$home/RPT/HARDDRIV.RPT")" = "640 daemon"
check "a new tracker file is root's alone" test "$(stat -c %a "$trk/$today.QMK")" = 600
finish
