# The chain of tracker files, as cron runs the daily scan: each details file names the tracker
# file saved before it with its hash. The baseline edited, swapped for another file or deleted
# ends the run with no report; an older file edited is said and the report made all the same;
# an older file deleted (as the retention does) is no break.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/chain"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned)
pc="$home/TRK/PC1"
mkdir -p "$data" "$pc"
stamp='2026-12-01 09:00'
put A.TXT 5
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\TRK\' pcName=PC1
drives="D=$data;E=$home,removable"
cron_dir=$home
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
today=D$(TZ=UTC date +%y%m%d)
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d)
before=D$(TZ=UTC date -d '2 days ago' +%y%m%d)

not() { ! "$@"; }

# Today's scan, renamed to an earlier day's name with that day's time.
scan_as() {
    cron /SCAN /QUIET
    for ext in QMK QMN QMD QMS; do [ -e "$pc/$today.$ext" ] && mv "$pc/$today.$ext" "$pc/$1.$ext"; done
    touch -d "$2" "$pc/$1.QMK"
}
scan_as "$before" '2 days ago'
put B.TXT 5
scan_as "$yesterday" yesterday
cron /SCAN /QUIET /CHANGES:-
check "a sound chain: the report is made" test "$rc" = 0
check "a sound chain: nothing said" not grep -qF "saved after" "$err"
mkdir "$work/keep" && cp -p "$pc"/* "$work/keep/"
restore() { rm -f "$pc"/*; cp -p "$work/keep"/* "$pc/"; }

# tamper WHAT CODE: run again after the tampering; the exit code and the warning.
tampered() {
    cron /SCAN /QUIET /CHANGES:- ${since-}
    check "$1: exit code $2" test "$rc" = "$2"
    restore
}
printf x >>"$pc/$yesterday.QMK" && touch -d yesterday "$pc/$yesterday.QMK"
tampered "the baseline edited" 20
check "the baseline edited: said" grep -qF "is not the one $today.QMK was saved after: its contents differ" "$err"
check "the baseline edited: no report" grep -qF "cannot be trusted" "$err"
check "the baseline edited: no change list" test ! -s "$out"

cp -p "$pc/$before.QMK" "$pc/$yesterday.QMK" && touch -d yesterday "$pc/$yesterday.QMK"
tampered "the baseline swapped" 20
rm "$pc/$yesterday".*
tampered "the baseline deleted" 20
check "the baseline deleted: said" grep -qF "$yesterday.QMK is not the one $today.QMK was saved after: it is gone" "$err"

# With /SINCE the baseline is the file that the one saved after it names.
printf x >>"$pc/$before.QMK" && touch -d '2 days ago' "$pc/$before.QMK"
since=/SINCE:$before tampered "a /SINCE baseline edited" 20
printf x >>"$pc/$yesterday.QMK" && touch -d yesterday "$pc/$yesterday.QMK"
since=/SINCE:$before tampered "a later file than the /SINCE baseline edited" 1
check "a later file edited: said" grep -qF "$yesterday.QMK is not the one $today.QMK was saved after" "$err"

printf x >>"$pc/$before.QMK" && touch -d '2 days ago' "$pc/$before.QMK"
tampered "an older file edited" 0
check "an older file edited: said" grep -qF "$before.QMK is not the one $yesterday.QMK was saved after" "$err"
rm "$pc/$before".*
tampered "an older file deleted, as by the retention" 0
check "an older file deleted: nothing said" not grep -qF "saved after" "$err"

# With a key each details file is sealed: an unsealed baseline, or one rewritten without its
# seal, breaks the chain, and a key file that others may read is refused before anything is done.
key="$work/key"
(umask 077 && head -c 32 /dev/urandom >"$key")
rm -f "$pc"/*
scan_as "$before" '2 days ago'
cron QUILLMARK_KEY="$key" /SCAN /QUIET
for ext in QMK QMN QMD QMS; do [ -e "$pc/$today.$ext" ] && mv "$pc/$today.$ext" "$pc/$yesterday.$ext"; done
touch -d yesterday "$pc/$yesterday.QMK"
cron QUILLMARK_KEY="$key" /SCAN /QUIET /CHANGES:-
check "a sealed chain: the report is made" test "$rc" = 0
check "a sealed chain: nothing said" not grep -qF "QMK: Warning" "$err"
cron /SCAN /QUIET /CHANGES:-
check "a sealed chain without the key: said once" test "$(grep -c "are sealed, but QUILLMARK_KEY is not set" "$err")" = 1
cron QUILLMARK_KEY="$key" /SCAN /QUIET /CHANGES:- /SINCE:"$before"
check "a key, the baseline unsealed: exit code 20" test "$rc" = 20
check "a key, the baseline unsealed: said" grep -qF "$before.QMD is not sealed" "$err"
# The baseline's details rewritten as version 2, its checksum put right: no seal any more.
python3 - "$pc/$yesterday.QMD" <<'PY'
import struct, sys
p = sys.argv[1]
b = bytearray(open(p, "rb").read())[:-65]
b[8:10] = struct.pack("<H", 2)
h = 14695981039346656037
for c in bytes(b[40:]) + bytes(b[:32]):
    h = ((h ^ c) * 1099511628211) & (2**64 - 1)
b[32:40] = struct.pack("<Q", h)
open(p, "wb").write(b)
PY
cron QUILLMARK_KEY="$key" /SCAN /QUIET /CHANGES:-
check "the baseline stripped of its seal: exit code 20" test "$rc" = 20
check "the baseline stripped of its seal: said" grep -qF "$yesterday.QMD is not sealed" "$err"
chmod 640 "$key"
cron QUILLMARK_KEY="$key" /SCAN /QUIET /CHANGES:-
check "a key file others may read: exit code 8" test "$rc" = 8
check "a key file others may read: said" grep -qF "QUILLMARK_KEY: $key may be read or written by others" "$err"

# A tracker file before today's that its owner cannot read: today's names none, and says so.
if [ "$(id -u)" = 0 ] && setpriv --reuid=4711 --regid=4711 --clear-groups true 2>/dev/null; then
    chmod 755 "$work"
    mkdir "$work/bin" && cp "$qmk" "$work/bin/qmk" && qmk="$work/bin/qmk"
    rm -f "$pc"/*
    chown -R 4711:4711 "$home"
    as_other="setpriv --reuid=4711 --regid=4711 --clear-groups"
    cron /SCAN /QUIET
    for ext in QMK QMN QMD QMS; do [ -e "$pc/$today.$ext" ] && mv "$pc/$today.$ext" "$pc/$yesterday.$ext"; done
    touch -d yesterday "$pc/$yesterday.QMK"
    chmod 000 "$pc/$yesterday.QMK"
    cron /SCAN /QUIET
    check "an earlier file that cannot be read: saved all the same" test "$rc" = 0 -a -s "$pc/$today.QMD"
    check "an earlier file that cannot be read: said" grep -qF 'QMK: Warning: the tracker file E:\TRK\PC1\'"$yesterday"'.QMK could not be read: the details file names no file saved before it.' "$err"
    as_other=""
else
    echo "ok   - skipped: an unreadable file needs root and setpriv to run as another user"
fi
finish
