# The fleet overview of a scan directory shared by PCs, each with its own QMK.CFG: one PC that
# changed since its scan before, one scanned once, one whose last scan is five days old, one with a
# damaged summary, one that never scanned, and one whose folder nobody (another user) filled with
# a copy of a sound PC folder. The JSON lines are checked against what was made; the table and the
# exit bits likewise; the overview writes nothing into the PC folders, as root neither.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
planting_users

day() { echo "D$(TZ=UTC date -d "$1" +%y%m%d)"; }
today=$(day today)
yesterday=$(day yesterday)
data="$work/data"
home="$work/home"
scan="$home/SCAN"
mkdir -p "$data" "$scan"
chmod 755 "$home" "$scan"
stamp='2026-12-01 09:00'
put KEEP.TXT 5
drives="D=$data;E=$home,removable"

# scan_pc NAME [qmk arguments]: the daily run of PC NAME (its QMK.CFG in E:\CFG\NAME\).
scan_pc() {
    local pc=$1
    shift
    mkdir -p "$home/CFG/$pc" "$scan/$pc"
    [ -f "$home/CFG/$pc/QMK.CFG" ] ||
        write_config "$home/CFG/$pc/QMK.CFG" 'scanDirectory=E:\SCAN\' 'reportPath=E:\' "pcName=$pc"
    cron_dir="$home/CFG/$pc"
    cron /SCAN /QUIET "$@"
}
# move_to_yesterday PC: its scan of today becomes yesterday's, with its companion files.
move_to_yesterday() {
    local ext
    for ext in QMK QMN QMD QMS; do mv "$scan/$1/$today.$ext" "$scan/$1/$yesterday.$ext"; done
    touch -d yesterday "$scan/$1/$yesterday".*
}
# summary_edit FILE PYTHON: the summary's 80 bytes as `b` (a bytearray) changed by PYTHON, its
# checksum made again unless PYTHON sets keep_checksum.
summary_edit() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
path, code = sys.argv[1], sys.argv[2]
b = bytearray(open(path, "rb").read())
keep_checksum = False
exec(code)
if not keep_checksum:
    h = 2166136261
    for x in b[:76]: h = ((h ^ x) * 16777619) & 0xFFFFFFFF
    b[76:80] = struct.pack("<I", h)
open(path, "wb").write(bytes(b))
PY
}

scan_pc PC1
move_to_yesterday PC1
put NEW.TXT 7
scan_pc PC1
check "PC1 scanned twice ($rc)" test "$rc" = 0 -a ! -s "$err"
scan_pc PC2
scan_pc OLDPC
# Its PC's clock and file times five days behind: the overview goes by the summary's own time.
old=$(TZ=UTC date -d '5 days ago' '+%Y %m %d')
summary_edit "$scan/OLDPC/$today.QMS" "y, m, d = map(int, '$old'.split()); b[12:16] = struct.pack('<HBB', y, m, d)"
touch -d '5 days ago' "$scan/OLDPC/"*
scan_pc BROKEN
summary_edit "$scan/BROKEN/$today.QMS" "b[24] ^= 1; keep_checksum = True"
mkdir "$scan/NOSCAN"
# PLANTED: nobody's folder, holding nobody's copy of PC2's files.
mkdir "$scan/PLANTED"
cp "$scan/PC2/$today".* "$scan/PLANTED/"
chown -R 65534:65534 "$scan/PLANTED"
chmod 777 "$scan/PLANTED"
before=$(cd "$scan" && ls -laR --time-style=full-iso)

cron_dir="$home/CFG/PC1"
cron /FLEET:-
check "the overview as JSON Lines: some PC changed, some stale ($rc)" test "$rc" = 96 -a ! -s "$err"
cp "$out" "$work/fleet.jsonl"
tracker_size=$(stat -c %s "$scan/PC1/$today.QMK")
checked() {
    python3 - "$work/fleet.jsonl" "$today" "$yesterday" "$tracker_size" <<'PY'
import json, sys, datetime
lines = [json.loads(l) for l in open(sys.argv[1])]
today, yesterday, size = sys.argv[2], sys.argv[3], int(sys.argv[4])
pcs = {l["pc"]: l for l in lines[:-1]}
def fail(why):
    print("  " + why); sys.exit(1)
if lines[-1] != {"pcs": 6, "stale": 3, "changed": 1}: fail("count line %r" % lines[-1])
order = [l["pc"] for l in lines[:-1]]
if order[0] != "PC1" or order[-2:] != sorted(["NOSCAN", "PLANTED"]): fail("order %r" % order)
p = pcs["PC1"]
# D: holds KEEP.TXT and NEW.TXT in one folder; the comparison found the one new file.
expect = {"tracker_file": today + ".QMK", "folders": 1, "files": 2, "modified": 0, "touched": 0, "new": 1,
          "missing": 0, "moved": 0, "since": yesterday + ".QMK", "unread_folders": 0, "exclusion_patterns": 0,
          "stale": False, "problems": [], "age_days": 0}
for k, v in expect.items():
    if p[k] != v: fail("PC1 %s: %r, not %r" % (k, p[k], v))
scanned = datetime.datetime.strptime(p["last_scan"], "%Y-%m-%dT%H:%M:%S")
if abs((datetime.datetime.utcnow() - scanned).total_seconds()) > 600: fail("PC1 last_scan %s" % p["last_scan"])
if pcs["PC2"]["problems"] != ["not_compared"] or pcs["PC2"]["new"] is not None or pcs["PC2"]["files"] != 2:
    fail("PC2 %r" % pcs["PC2"])
o = pcs["OLDPC"]
if o["problems"] != ["stale", "not_compared"] or o["age_days"] != 5 or not o["stale"]: fail("OLDPC %r" % o)
b = pcs["BROKEN"]
if b["problems"] != ["no_summary", "damaged"] or b["files"] != 2 or b["folders"] != 1 or b["new"] is not None:
    fail("BROKEN %r" % b)
if pcs["NOSCAN"]["problems"] != ["no_scan"] or pcs["NOSCAN"]["last_scan"] is not None: fail("NOSCAN %r" % pcs["NOSCAN"])
if pcs["PLANTED"]["problems"] != ["no_scan", "planted"]: fail("PLANTED %r" % pcs["PLANTED"])
PY
}
check "each PC's line holds what was made" checked

cron /FLEET
table() {
    [ "$rc" = 96 ] && head -1 "$out" | grep -q '^PC  *LAST SCAN  *AGE  *FOLDERS  *FILES  *MODIFIED  *NEW  *MISSING  *MOVED  *PROBLEMS' &&
        [ "$(tail -1 "$out" | tr -d '\r')" = 'QMK: 6 PCs, 3 stale, 1 changed (in E:\SCAN\)' ] &&
        grep -q '^PLANTED  *never .* no_scan planted' "$out" && [ "$(wc -l <"$out")" = 8 ]
}
check "the overview as a table for people ($rc)" table

cron /FLEET:"$work/out/fleet.json"
check "an overview file in a folder that does not exist is refused ($rc)" \
    test "$rc" = 13 -a "$(cat "$err")" = "QMK: The overview $work/out/fleet.json cannot be written: its folder does not exist; nothing was done."
cron /FLEET:"$work/fleet.json" /STALE:6
as_file() { [ "$rc" = 96 ] && [ "$(stat -c %a "$work/fleet.json")" = 600 ] && grep -q '"pc":"OLDPC".*"stale":false' "$work/fleet.json" &&
    [ "$(tail -1 "$work/fleet.json")" = '{"pcs":6,"stale":2,"changed":1}' ]; }
check "to a file, with /STALE:6 OLDPC is not stale, the PCs without a scan are ($rc)" as_file
cron /FLEET /SCAN
check "/FLEET goes with no scan ($rc)" test "$rc" = 13
check "the overview wrote nothing in the PC folders" test "$(cd "$scan" && ls -laR --time-style=full-iso)" = "$before"
finish
