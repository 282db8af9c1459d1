# The JSON Lines change list of the daily scan, as cron runs it: a tree of long, odd, non-UTF-8
# and case-twin names is scanned, changed at random (files modified, removed, added, some in new
# folders), and scanned again with /REPORT and /CHANGES. Every line must parse as JSON; its
# changes are the report's, in the report's order, and its host paths are exactly the files
# that were changed. Then /CHANGES:- alone on standard output, and /SINCE.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

if ! command -v python3 >/dev/null 2>&1; then
    echo "SKIP: python3 is not installed"
    exit 0
fi
machine="$work/changes"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned): QMK.CFG, tracker files, report
mkdir -p "$data" "$home/TRK/PC1" "$home/RPT"
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
drives="D=$data;E=$home,removable"
cron_dir=$home
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
today=D$(TZ=UTC date +%y%m%d)
seed=${QM_CHANGES_SEED:-$RANDOM}
echo "# seed $seed (QM_CHANGES_SEED=$seed repeats this run)"

# tree.py make|change DIR SEED TRUTH: makes the tree, or changes it and writes what it changed
# (kind and host path, base64) to TRUTH.
cat >"$work/tree.py" <<'EOF'
import base64, os, random, sys
what, top, seed, truth = sys.argv[1], os.fsencode(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
r = random.Random(seed)
def name():
    parts = [b"Meeting Minutes", b"readme", b"README", b"caf\xc3\xa9", b"bad\xff\xfe", b"x", b"Odd ;&$'name",
             b"a-very-long-name-of-a-file", b"NOTES", b"notes", b"\xe6\x97\xa5\xe6\x9c\xac"]
    return r.choice(parts) + str(r.randrange(1000)).encode() + r.choice([b"", b".txt", b".TXT", b".tar.gz", b".docx"])
def files():
    for folder, _, names in os.walk(top):
        for n in names:
            yield os.path.join(folder, n)
def write(path, size):
    with open(path, "wb") as f:
        f.write(b"q" * size)
if what == "make":
    folders = [top]
    # A drawn name may repeat: one already taken by a file or a folder is passed over.
    for _ in range(12):
        f = os.path.join(r.choice(folders), name())
        if os.path.lexists(f):
            continue
        os.makedirs(f)
        folders.append(f)
    for _ in range(150):
        path = os.path.join(r.choice(folders), name())
        if not os.path.lexists(path):
            write(path, r.randrange(50))
    sys.exit(0)
changes = []
everything = sorted(files())
for path in r.sample(everything, 20):
    if r.randrange(2):
        write(path, os.path.getsize(path) + 1 + r.randrange(9))
        changes.append(("modified", path))
    else:
        os.remove(path)
        changes.append(("missing", path))
folders = sorted({os.path.dirname(p) for p in files()} | {top})
for _ in range(15):
    folder = r.choice(folders)
    if r.randrange(4) == 0:
        folder = os.path.join(folder, name())
        if os.path.lexists(folder) and not os.path.isdir(folder):
            continue
        os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name())
    # A file put where one was just removed is that file again to the scan, not a new one.
    if os.path.exists(path) or ("missing", path) in changes:
        continue
    write(path, r.randrange(50))
    changes.append(("new", path))
with open(truth, "w") as f:
    for kind, path in changes:
        f.write(kind + " " + base64.b64encode(path).decode() + "\n")
EOF

# check.py LIST TRUTH REPORT: the change list against what was changed and against the report.
cat >"$work/check.py" <<'EOF'
import base64, json, sys
listed, truth, report = sys.argv[1], sys.argv[2], sys.argv[3]
lines = open(listed, "rb").read().decode("utf-8").splitlines()
# The lines of folders new and missing are the tracker tests'; these are the files'.
changes = [c for c in map(json.loads, lines) if c.get("type") != "folder"]
def raw(c, member):
    if member + "_bytes" in c:
        return base64.b64decode(c[member + "_bytes"])
    return c[member].encode("utf-8")
got = sorted((c["change"], raw(c, "path")) for c in changes)
wanted = []
for l in open(truth):
    kind, path = l.split()
    wanted.append((kind, base64.b64decode(path)))
wanted.sort()
problems = []
if got != wanted:
    problems.append("paths: got %r, wanted %r" % (sorted(set(got) - set(wanted)), sorted(set(wanted) - set(got))))
for c in changes:
    if ("was" in c) != (c["change"] != "new") or ("now" in c) != (c["change"] != "missing"):
        problems.append("members of %r" % c)
# The report's entries in order: a name line holds the 8.3 name in columns 13-24 and the folder
# from column 28, cut at column 79.
kinds = {"Modified": "modified", "New": "new", "Missing": "missing"}
entries, kind = [], None
for line in open(report, "rb").read().decode("ascii").replace("\f", "").split("\r\n"):
    if line.startswith(" =======> "):
        kind = kinds[line.split()[1]]
    elif len(line) == 80 and line[:13].strip() == "" and line[13] != " ":
        entries.append((kind, line[28:80].rstrip(), line[13:25].rstrip()))
listed_dos = []
for c in changes:
    dos = raw(c, "dos").decode("ascii")
    folder, name = dos[: dos.rfind("\\") + 1], dos[dos.rfind("\\") + 1 :]
    listed_dos.append((c["change"], folder[:52], name))
if listed_dos != entries:
    problems.append("report order: list %r, report %r" % (listed_dos, entries))
print("\n".join(problems) if problems else "ok %d changes" % len(changes))
sys.exit(1 if problems else 0)
EOF

python3 "$work/tree.py" make "$data" "$seed" /dev/null
cron /SCAN /QUIET
check "first scan" test "$rc" = 0 -a -s "$home/TRK/PC1/$today.QMN"
# Yesterday's scan, as far as the next one can tell.
mv "$home/TRK/PC1/$today.QMK" "$home/TRK/PC1/D261201.QMK"
mv "$home/TRK/PC1/$today.QMN" "$home/TRK/PC1/D261201.QMN"
mv "$home/TRK/PC1/$today.QMD" "$home/TRK/PC1/D261201.QMD"
python3 "$work/tree.py" change "$data" "$seed" "$work/truth"

# An existing file keeps its host name when it is replaced.
touch "$work/changes.jsonl"
cron /SCAN /QUIET /REPORT /CHANGES:"$work/changes.jsonl"
check "the scan with its report and change list ($rc)" test "$rc" -ge 1 -a "$rc" -le 7 -a ! -s "$err"
check "the summary names both" grep -qF "(report in E:\\RPT\\HARDDRIV.RPT, changes in $work/changes.jsonl)" "$out"
check "the list is the changes made and the report's" python3 "$work/check.py" "$work/changes.jsonl" "$work/truth" \
    "$home/RPT/HARDDRIV.RPT"

# A new file is made under its host name as typed, in a folder outside the drive map or in the
# working folder; a link in its place is replaced, never followed.
mkdir -p "$work/out"
ln -s "$work/victim" "$work/out/linked.jsonl"
for target in "$work/out/changes-of-the-day.jsonl" Listed-Changes.jsonl "$work/out/linked.jsonl"; do
    cron /SCAN /QUIET /CHANGES:"$target"
    made=$target
    [ "${target#/}" = "$target" ] && made=$home/$target
    check "a new file under the typed name $target ($rc)" test "$rc" -ge 1 -a "$rc" -le 7 -a ! -L "$made"
    check "holding the same lines" cmp -s "$made" "$work/changes.jsonl"
done
check "the link's target untouched" test ! -e "$work/victim"
check "nothing else beside them" test "$(ls -A "$work/out" | tr '\n' ' ')" = "changes-of-the-day.jsonl linked.jsonl "

# The same list on standard output, the summary on stderr.
cron /SCAN /QUIET /CHANGES:-
check "on standard output, the same lines" cmp -s "$out" "$work/changes.jsonl"
check "the summary on stderr" grep -qF "Drives already scanned today;" "$err"
cron /SCAN /QUIET /REPORT:- /CHANGES:-
check "report and list both on standard output are refused (13)" test "$rc" = 13 -a ! -s "$out"
check "with a line on stderr" grep -qF "cannot both write to standard output" "$err"

# /SINCE without /SCAN: the newest file against the named one, nothing scanned.
touch "$data/scanned-by-nobody"
cron /SINCE:D261201 /CHANGES:-
check "/SINCE compares the newest file with the named one" cmp -s "$out" "$work/changes.jsonl"
# Without the baseline's name file the files only it knows (the missing ones) have no host path.
mv "$home/TRK/PC1/D261201.QMN" "$work/D261201.QMN"
mv "$home/TRK/PC1/D261201.QMD" "$work/D261201.QMD"
cron /SINCE:D261201 /CHANGES:-
paths_as_known() {
    python3 -c '
import json, sys
for l in open(sys.argv[1]):
    c = json.loads(l)
    if ("path" in c or "path_bytes" in c) == (c["change"] == "missing"):
        sys.exit(1)' "$out"
}
check "no name file, no host path" paths_as_known
cron /SINCE:D261130 /CHANGES:-
check "a missing baseline is exit 20" test "$rc" = 20 -a ! -s "$out"
check "said on stderr" grep -qF 'The baseline tracker file E:\TRK\PC1\D261130.QMK does not exist' "$err"
finish
