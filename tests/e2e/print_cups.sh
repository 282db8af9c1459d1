# Printing through a real CUPS queue: a private scheduler (its own configuration, spool and
# programs under the temporary folder, reached only through a local socket) with a raw queue
# whose backend appends each job to a file. The determine dialog's print choice sends a report
# of several pages through `lp -d Q`, and the job arrives whole: every byte, CR LF and the form
# feeds between the pages kept. A missing queue and one that refuses jobs end in the print
# menu's printer error; a stopped queue holds the job until it is started again.
# Skipped where CUPS is not installed (QM_WITH_CUPS=1 scripts/setup installs it) or cannot start.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

PATH=$PATH:/usr/sbin
for tool in cupsd lp lpadmin lpstat cupsdisable cupsenable cupsreject; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed (cups-daemon, cups-client)"; exit 77; }
done

# --- The scheduler. Its backend runs as root only when it is the owner's alone (mode 700).
cups="$work/cups"
mkdir -p "$cups"/{etc,spool/tmp,cache,state,log,bin/daemon,bin/backend,bin/filter}
ln -s /usr/lib/cups/daemon/* "$cups/bin/daemon/"
cat >"$cups/bin/backend/capture" <<'BACKEND'
#!/bin/sh
# Without arguments CUPS asks which devices the backend offers.
[ $# -eq 0 ] && { echo 'file capture "Unknown" "Job capture"'; exit 0; }
if [ -n "$6" ]; then cat "$6"; else cat; fi >>"${DEVICE_URI#capture:}"
BACKEND
chmod 700 "$cups/bin/backend/capture"
export CUPS_SERVER="$cups/cups.sock"
cat >"$cups/etc/cupsd.conf" <<CONF
Listen $CUPS_SERVER
Browsing Off
WebInterface No
LogLevel warn
DefaultAuthType None
<Location />
Order allow,deny
Allow all
</Location>
<Policy default>
<Limit All>
Order allow,deny
Allow all
</Limit>
</Policy>
CONF
{
    [ "$(id -u)" = 0 ] || echo "User $(id -un)"
    cat <<CONF
ServerRoot $cups/etc
RequestRoot $cups/spool
TempDir $cups/spool/tmp
CacheDir $cups/cache
StateDir $cups/state
ServerBin $cups/bin
DataDir /usr/share/cups
Printcap $cups/state/printcap
AccessLog $cups/log/access_log
ErrorLog $cups/log/error_log
PageLog $cups/log/page_log
CONF
} >"$cups/etc/cups-files.conf"

cupsd -f -c "$cups/etc/cupsd.conf" -s "$cups/etc/cups-files.conf" </dev/null >"$cups/log/cupsd" 2>&1 &
cupsd_pid=$!
stop_cups() { kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null; }
trap 'stop_cups; cleanup' EXIT
for ((i = 0; i < 50; i++)); do
    lpstat -r 2>/dev/null | grep -q 'is running' && break
    sleep 0.1
done
if ! lpstat -r 2>/dev/null | grep -q 'is running'; then
    echo "SKIP: the private CUPS scheduler did not start:"
    cat "$cups/log/cupsd" "$cups/log/error_log" 2>/dev/null | tail -5
    exit 77
fi
job="$cups/Q.job"
lpadmin -p Q -v "capture:$job" -E -m raw 2>/dev/null
check "raw queue Q ready" eval "lpstat -p Q | grep -q 'is idle'"

# --- A report of several pages: two tracker files of drive D:, compared in the determine
# dialog with no scan (the lister is blank, so the print choice comes next), 20 lines a page.
machine="$work/print"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned): QMK.CFG, tracker files, report
mkdir -p "$data" "$home/TRK/PC1" "$home/RPT"
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1 linesPerPage=20
drives="D=$data;E=$home,removable"
cron_dir=$home
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
stamp='2026-12-01 09:00'
for n in 1 2 3 4 5 6; do put "FILE$n.TXT" "$n"; done
cron /SCAN /QUIET
today=D$(TZ=UTC date +%y%m%d).QMK
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d).QMK
mv "$home/TRK/PC1/$today" "$home/TRK/PC1/$yesterday"
for n in 1 2 3 4; do put "FILE$n.TXT" $((n + 10)); done
rm "$data/FILE5.TXT" "$data/FILE6.TXT"
for n in 7 8 9; do put "FILE$n.TXT" "$n"; done
cron /SCAN /QUIET
check "two tracker files" test -s "$home/TRK/PC1/$yesterday" -a -s "$home/TRK/PC1/$today"

open_terminal "$home" QUILLMARK_DRIVES="$drives" QUILLMARK_LPT1='|lp -d Q' \
    QUILLMARK_LPT2='|lp -d GONE' CUPS_SERVER="$CUPS_SERVER" TZ=UTC
keys "$qmk" Enter
check "main menu" wait_for 'X -> Exit' 20
keys d Enter
check "determine dialog" wait_for 'Determine Drive Changes' 10
keys Tab Tab Tab n C-j
check "first chooser" wait_for 'Compare With Which Tracker File?' 10
keys Down Enter
check "second chooser" wait_for 'Second Tracker File' 10
keys Enter
check "print choice" wait_for 'Print the Report?' 15
report="$home/RPT/HARDDRIV.RPT"
pages=$(grep -ac -- '- [0-9]\{4\} -' "$report")
check "the report has several pages" test "$pages" -ge 4

# Prints on port $1 (1 or 2): the printing notice, the message $2 answered with a key ("" for
# none), then the print menu again, its bar back on its first entry once the print has ended.
print_on() {
    local port=$1 message=$2
    wait_until print_bar_on 0 || return 1
    if [ "$port" = 1 ]; then keys Down; else keys Down Down; fi
    wait_until print_bar_on "$port" || return 1
    keys Enter
    if [ -n "$message" ]; then
        wait_for "$message" 15 || return 1
        keys Enter
    fi
    wait_until print_bar_on 0 && wait_gone 'Printing the report.' 15 &&
        wait_gone "${message:-Printing the report.}" 15 && wait_for 'Print the Report?' 5
}
# The job file reaches the size of N copies of the report and its closing form feed.
arrived() {
    local want=$(($1 * ($(stat -c %s "$report") + 1))) i
    for ((i = 0; i < 100; i++)); do
        [ "$(stat -c %s "$job" 2>/dev/null || echo 0)" = "$want" ] && return 0
        sleep 0.1
    done
    return 1
}

echo "# LPT1 is the queue Q"
check "printing on LPT1 ends in the print menu" print_on 1 ""
check "the job arrived" arrived 1
check "the job is the report byte for byte and a form feed" cmp -s <(cat "$report"; printf '\f') "$job"
check "a form feed ends every page" test "$(tr -cd '\f' <"$job" | wc -c)" = "$pages"
check "the pages in order" \
    test "$(grep -ao -- '- [0-9]\{4\} -' "$job" | tr '\n' ' ')" = "$(seq -f '- %04g -' 1 "$pages" | tr '\n' ' ')"
first_job_completed() {
    local i
    for ((i = 0; i < 50; i++)); do
        lpstat -W completed -o Q | grep -q '^Q-1 ' && return 0
        sleep 0.1
    done
    return 1
}
check "CUPS completed the job" first_job_completed

echo "# LPT2 names a queue that does not exist"
check "printer error for the missing queue" print_on 2 'The printer reports an error or is not ready'
check "nothing more in Q's file" arrived 1

echo "# a stopped queue holds the job until it is started again"
cupsdisable Q
check "printing on the stopped queue ends without an error" print_on 1 ""
check "the job waits in the queue" eval "lpstat -o Q | grep -q '^Q-'"
cupsenable Q
check "once started, the second copy arrived whole" arrived 2

echo "# a queue that refuses jobs"
cupsreject Q
check "printer error for the refusing queue" print_on 1 'The printer reports an error or is not ready'
cupsaccept Q
check "nothing more in Q's file" arrived 2

keys Escape
check "back in the menu" wait_for 'X -> Exit' 5
finish
