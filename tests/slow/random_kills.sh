# The daily scan with its report, killed at random moments: 200 runs of `qmk /SCAN /REPORT`
# on a tree where a run takes about a second, each killed (mostly SIGKILL; SIGTERM, SIGHUP and
# SIGINT too) at a random time of the run, or inside its tracker save or its report write: the
# run is held by the replace gate (QUILLMARK_FAULT_REPLACE_GATE) before that save's files take
# their places, killed as soon as they are there or up to 20 ms later. After each kill every tracker file is whole and has its name file (a
# signal the run handles leaves no temporary file either); the next run, left alone, reports
# exactly the change made before the killed one and leaves no temporary file, nor a name file
# without its tracker file, behind.
#
# Started as `bash random_kills.sh BUILD_DIR SOURCE_DIR` (ctest label slow). Workers with
# machines of their own share the work where there are CPUs for them.
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
qmk="$build_dir/qmk"
[ -x "$qmk" ] || { echo "FAIL: $qmk is missing" >&2; exit 1; }
# No controlling terminal: the runs are cron's, and the terminal of whoever started this stays
# untouched.
if [ -z "${QM_DETACHED-}" ]; then QM_DETACHED=1 exec setsid -w bash "$0" "$@"; fi

runs=${QM_KILLS:-200}
cpus=$(nproc)
workers=$((cpus >= 12 ? 4 : cpus >= 6 ? 2 : 1))
work=$(mktemp -d /tmp/qmkills.XXXXXX)
trap 'rm -rf "$work"' EXIT
tree="$work/tree"  # drive D:, shared by the workers' machines, never changed

temporary='.qmk-*.tmp'
tracker_name() { echo "D$(TZ=UTC date +%y%m%d).QMK"; }
yesterday=D200101.QMK

# folders FIRST LAST: 500 empty files in each of the folders FIRST ... LAST of the tree.
folders() {
    python3 - "$tree" "$1" "$2" <<'EOF'
import os, sys
for d in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
    folder = os.path.join(sys.argv[1], "D%04d" % d)
    os.makedirs(folder)
    for f in range(500):
        open(os.path.join(folder, "F%03d.TXT" % f), "w").close()
EOF
}

# A worker's machine: D: the tree, F: a folder it changes (fixed, scanned too), E: QMK.CFG, the
# tracker folder E:\TRK\PC1\ and the report folder E:\RPT\ (removable, never scanned).
machine() {
    m="$work/w$1"
    home="$m/home"
    trk="$home/TRK/PC1"
    rpt="$home/RPT"
    mkdir -p "$m/data" "$trk" "$rpt"
    echo x >"$m/data/MOD.TXT"
    "$build_dir/qm_write_config" "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
    drives="D=$tree;F=$m/data;E=$home,removable"
    mkfifo "$m/never" "$m/gate"
    exec 9<>"$m/never"  # read -t on it is a sleep of the shell itself
}

# The daily scan as cron starts it, in the background ($pid); SIGINT as any other signal (a
# shell's background job would ignore it). `start_run gated` holds each of its saves at the
# replace gate until a byte is written to fd 8.
start_run() {
    local gate=
    if [ "${1-}" = gated ]; then
        exec 8<>"$m/gate"
        gate=$m/gate
    fi
    (cd "$home" && exec 8>&- && exec env -i PATH=/usr/bin:/bin TZ=UTC QUILLMARK_DRIVES="$drives" QUILLMARK_LPT1= \
        QUILLMARK_FAULT_REPLACE_GATE="$gate" env --default-signal=INT,QUIT "$qmk" /SCAN /QUIET /REPORT /FILES:2 \
        </dev/null >"$m/out" 2>"$m/err") &
    pid=$!
}
# Holds the gated run ($pid) in the first save whose files are written in FOLDER: every save
# elsewhere is let through, one byte each, once its temporary files are there.
hold_in() {
    local other=$trk
    [ "$1" = "$trk" ] && other=$rpt
    while kill -0 "$pid" 2>/dev/null; do
        compgen -G "$1/$temporary" >/dev/null && return
        if compgen -G "$other/$temporary" >/dev/null; then
            printf x >&8
            while compgen -G "$other/$temporary" >/dev/null && kill -0 "$pid" 2>/dev/null; do :; done
        fi
    done
}
# The run left alone: sets rc, and took to the microseconds it took.
full_run() {
    local start
    start=$(now_us)
    start_run
    wait "$pid" 2>/dev/null
    rc=$?
    took=$(($(now_us) - start))
}

# sleep_us N: N microseconds.
sleep_us() { read -r -t "$(printf '%d.%06d' $(($1 / 1000000)) $(($1 % 1000000)))" -u 9; }
random_below() { echo $(((RANDOM * 32768 + RANDOM) % $1)); }
now_us() { echo $((${EPOCHREALTIME/./})); }

# whole FILE COUNT: a tracker file is whole: its folder table ($dirs folders), the end mark,
# its file table of COUNT files.
whole() {
    [ "$(stat -c %s "$1")" = $((82 * dirs + 2 + 26 * $2)) ] &&
        [ "$(od -An -tx1 -j $((82 * dirs)) -N2 "$1" | tr -d ' ')" = ffff ]
}
# What else the machine's E: holds than QMK.CFG, the tracker files (and what goes with them),
# the run lock and the report: a temporary file, of whatever name.
temporaries() {
    find "$home" -mindepth 1 ! -path "$home/QMK.CFG" ! -path "$home/TRK" ! -path "$trk" ! -path "$trk/D*" \
        ! -path "$trk/QMK.LCK" ! -path "$rpt" ! -path "$rpt/HARDDRIV.RPT" -printf '%P '
}

# Today's tracker file and its name file become yesterday's.
to_yesterday() {
    mv "$trk/$(tracker_name)" "$trk/$yesterday"
    mv "$trk/$(tracker_name | sed 's/QMK$/QMN/')" "$trk/${yesterday%.QMK}.QMN"
    mv "$trk/$(tracker_name | sed 's/QMK$/QMD/')" "$trk/${yesterday%.QMK}.QMD"
}
# The tracker files without their name files, and the name files without their tracker files.
unpaired() {
    local file
    for file in "$trk"/*.QMK; do [ -e "$file" ] && [ ! -f "${file%.QMK}.QMN" ] && printf '%s ' "${file##*/}"; done
    for file in "$trk"/*.QMN; do [ -e "$file" ] && [ ! -f "${file%.QMN}.QMK" ] && printf '%s ' "${file##*/}"; done
}

fail() {
    echo "FAIL - worker $w, run $i ($how): $1"
    echo "  exit code $rc; stdout: $(cat "$m/out"); stderr: $(cat "$m/err")"
    echo "  tracker folder: $(ls -A "$trk" | tr '\n' ' '); report folder: $(ls -A "$rpt" | tr '\n' ' ')"
    failures=$((failures + 1))
}

# worker W FIRST LAST: the runs FIRST ... LAST on machine W; the last line of its output is
# "failures hits-in-save hits-in-report".
worker() {
    w=$1
    machine "$w"
    local first=$2 last=$3 folder signal file
    failures=0
    local in_save=0 in_report=0 signals=(KILL KILL TERM KILL KILL HUP KILL INT)
    # The first run gives yesterday's tracker file.
    i=0 how="the first run"
    full_run
    [ "$rc" = 0 ] || fail "the first run failed"
    to_yesterday
    for ((i = first; i <= last; i++)); do
        # The change that the report after this run must show: MOD.TXT modified, N<i>.TXT new.
        echo x >>"$m/data/MOD.TXT"
        : >"$m/data/N$i.TXT"
        files=$((files + 1))
        signal=${signals[i / 4 % ${#signals[@]}]}
        case $((i % 4)) in
            0 | 1) how="SIG$signal at a random time"; folder="" ;;
            2) how="SIG$signal inside the tracker save"; folder=$trk ;;
            3) how="SIG$signal inside the report write"; folder=$rpt ;;
        esac
        if [ -z "$folder" ]; then
            start_run
            sleep_us "$(random_below $((took * 6 / 5)))"
        else
            # Until the save's temporary files are there (or the run is over), then at once or
            # up to 20 ms later, while it is written or held at the gate.
            start_run gated
            hold_in "$folder"
            ((RANDOM % 4)) && sleep_us "$(random_below 20000)"
        fi
        kill -s "$signal" "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        rc=$?
        [ -n "$folder" ] && exec 8>&-
        if [ -n "$folder" ] && [ "$signal" = KILL ] && compgen -G "$folder/$temporary" >/dev/null; then
            if [ "$folder" = "$trk" ]; then in_save=$((in_save + 1)); else in_report=$((in_report + 1)); fi
        fi
        whole "$trk/$yesterday" $((files - 1)) || fail "$yesterday is not whole after the kill"
        for file in "$trk"/*.QMK; do
            [ "$file" = "$trk/$yesterday" ] || whole "$file" "$files" || fail "${file##*/} is not whole after the kill"
            [ -f "${file%.QMK}.QMN" ] || fail "${file##*/} has no name file after the kill"
        done
        if [ "$signal" != KILL ] && [ -n "$(temporaries)" ]; then fail "it left $(temporaries)"; fi

        full_run
        local summary="1 modified, 1 new, 0 missing in $(tracker_name) since $yesterday (report in E:\\RPT\\HARDDRIV.RPT)"
        if [ "$rc" != 5 ] || [ -s "$m/err" ] ||
            { [ "$(cat "$m/out")" != " QMK: $summary" ] &&
                [ "$(cat "$m/out")" != " QMK: Drives already scanned today; $summary" ]; }; then
            fail "the next run did not report the one change"
        elif ! grep -qF "MOD.TXT        F:\\" "$rpt/HARDDRIV.RPT" || ! grep -qF "N$i.TXT" "$rpt/HARDDRIV.RPT"; then
            fail "the next run's report lacks the change"
        fi
        if [ -n "$(temporaries)" ]; then fail "the next run left $(temporaries)"; fi
        if [ -n "$(unpaired)" ]; then fail "the next run left $(unpaired)unpaired"; fi
        to_yesterday
    done
    echo "worker $w: a run left alone took $((took / 1000)) ms at the end"
    echo "$failures $in_save $in_report"
}

# probe K: the microseconds that a run with its report takes on machine probeK.
probe() {
    machine "probe$1"
    full_run
    to_yesterday
    full_run
    [ "$rc" = 0 ] || { echo "FAIL - the scan of the tree: exit code $rc; $(cat "$m/err")" >&2; took=0; }
    rm -rf "$m"
    echo "$took"
}

# The tree: 100,000 files, then as many more as make a run last about a second here, with the
# workers' runs side by side.
folders 1 200
for ((k = 0; k < workers; k++)); do probe "$k" >"$work/probe$k" & done
wait
took_ms=$((($(cat "$work"/probe* | paste -sd+)) / workers / 1000))
[ "$took_ms" -gt 0 ] || exit 1
wanted=$((200 * 1000 / took_ms))
[ "$wanted" -gt 1600 ] && wanted=1600
[ "$wanted" -gt 200 ] && folders 201 "$wanted"
[ "$wanted" -lt 200 ] && wanted=200
dirs=$((wanted + 2))  # D:'s and F:'s roots and D:'s folders
files=$((wanted * 500 + 1))
echo "tree: $wanted folders of 500 files (a run of 100,000 files took $took_ms ms); $workers worker(s), $runs runs"

pids=()
per=$(((runs + workers - 1) / workers))
for ((k = 0; k < workers; k++)); do
    first=$((k * per + 1))
    last=$(((k + 1) * per))
    [ "$last" -gt "$runs" ] && last=$runs
    worker "$k" "$first" "$last" >"$work/worker$k.log" 2>&1 &
    pids+=($!)
done
failures=0 in_save=0 in_report=0
for ((k = 0; k < workers; k++)); do
    wait "${pids[k]}"
    grep -v '^[0-9]* [0-9]* [0-9]*$' "$work/worker$k.log"
    read -r f s r < <(tail -1 "$work/worker$k.log" | grep '^[0-9]* [0-9]* [0-9]*$' || echo "1 0 0")
    failures=$((failures + f)) in_save=$((in_save + s)) in_report=$((in_report + r))
done
echo "SIGKILL inside the tracker save $in_save times, inside the report write $in_report times"
# A quarter of the runs aim at each; most of those hit it.
[ "$in_save" -ge $((runs / 20)) ] || { echo "FAIL - too few kills inside the tracker save"; failures=$((failures + 1)); }
[ "$in_report" -ge $((runs / 20)) ] || { echo "FAIL - too few kills inside the report write"; failures=$((failures + 1)); }
if [ "$failures" -gt 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
