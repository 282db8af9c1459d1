# The daily scan as root with content hashes, as cron runs it: the next day's change list tells
# a same-size rewrite with its time put back, a set-user-ID bit, a file given away, a link
# pointed elsewhere, a new empty folder and a removed one; an untouched file is in none of it.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

if [ "$(id -u)" != 0 ]; then
    echo "ok   - skipped: needs root to give a file away"
    finish
fi
machine="$work/integrity"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned)
mkdir -p "$data/GONE" "$home/TRK/PC1"
stamp='2026-12-01 09:00'
put REWRITE.TXT 5
put SUID 5
put GIVEN 5
put SAME.TXT 5
chmod 644 "$data/REWRITE.TXT" "$data/SUID" "$data/GIVEN" "$data/SAME.TXT"
ln -s REWRITE.TXT "$data/LINK" && touch -h -d "$stamp" "$data/LINK"
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\TRK\' pcName=PC1
drives="D=$data;E=$home,removable"
cron_dir=$home
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
today=D$(TZ=UTC date +%y%m%d)
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d)

cron /SCAN /QUIET /HASH
check "the first scan has its details file" test "$rc" = 0 -a -s "$home/TRK/PC1/$today.QMD"
for ext in QMK QMN QMD; do mv "$home/TRK/PC1/$today.$ext" "$home/TRK/PC1/$yesterday.$ext"; done
touch -d yesterday "$home/TRK/PC1/$yesterday.QMK"

printf yyyyy >"$data/REWRITE.TXT"
touch -r "$data/SAME.TXT" "$data/REWRITE.TXT"
chmod 4755 "$data/SUID"
chown nobody "$data/GIVEN"
# The link re-pointed to a target of the same length, its time put back.
rm "$data/LINK" && ln -s SAME.TXT.xx "$data/LINK" && touch -h -d "$stamp" "$data/LINK"
mkdir "$data/NEW"
rmdir "$data/GONE"

cron /SCAN /QUIET /HASH /CHANGES:-
check "exit code: modified, new and missing" test "$rc" = 7
lines() { python3 - "$out" <<'PY'
import json, sys
for l in open(sys.argv[1]):
    c = json.loads(l)
    name = c["path"].rsplit("/", 1)[1]
    print(c["change"], c.get("type", "file"), name, ",".join(c.get("what", [])))
PY
}
want="modified file GIVEN owner
modified file LINK target
modified file REWRITE.TXT content
modified file SUID mode
new folder NEW 
missing folder GONE "
check "the change list tells each tampering" test "$(lines)" = "$want"
check "a set-user-ID bit in octal" grep -qF '"mode":"4755"' "$out"
check "the new owner by name" grep -qF '"user":"nobody"' "$out"
finish
