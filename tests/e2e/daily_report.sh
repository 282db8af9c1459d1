# The daily scan with its change report, as cron runs it (no terminal: a session of its own,
# stdin /dev/null): the first day has nothing to compare with; the next day reports what changed
# in the file, then to stdout on a second run of the same day; the interactive determine dialog,
# comparing the same two tracker files, writes the very same report.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"

machine="$work/daily"
data="$machine/data"   # drive D:, scanned
home="$machine/home"   # drive E: (removable, so never scanned): QMK.CFG, tracker files, report
mkdir -p "$data/DOS" "$home/TRK/PC1" "$home/RPT"
stamp='2026-12-01 09:00'
put DOS/FORMAT.COM 100
put DOS/README.TXT 5
put AUTOEXEC.BAT 30
put SAME.TXT 1
# A blank lister: the interactive run shows no report and goes to the print choice.
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
drives="D=$data;E=$home,removable"
cron_dir=$home
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"
today=D$(TZ=UTC date +%y%m%d).QMK
yesterday=D$(TZ=UTC date -d yesterday +%y%m%d).QMK
# ran CODE STDOUT: the exit code, stdout exactly, nothing on stderr.
ran() { [ "$rc" = "$1" ] && [ "$(cat "$out")" = "$2" ] && [ ! -s "$err" ]; }
show_run() { echo "  exit code $rc; stdout: $(cat -A "$out" | tail -3); stderr: $(cat -A "$err")"; }
check_run() {
    local what=$1
    shift
    if ran "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; show_run; failures=$((failures + 1)); fi
}

cron /SCAN /QUIET /REPORT
check_run "one tracker file: nothing to compare with" 0 \
    " QMK: no tracker file before $today in E:\\TRK\\PC1\\, so no report was written."
check "no report written" test ! -e "$home/RPT/HARDDRIV.RPT"

# The next day: yesterday's file is today's renamed; a file modified, one changed in its
# attributes only, one removed, one added.
mv "$home/TRK/PC1/$today" "$home/TRK/PC1/$yesterday"
mv "$home/TRK/PC1/${today%.QMK}.QMN" "$home/TRK/PC1/${yesterday%.QMK}.QMN"
mv "$home/TRK/PC1/${today%.QMK}.QMD" "$home/TRK/PC1/${yesterday%.QMK}.QMD"
touch -d yesterday "$home/TRK/PC1/$yesterday"
put DOS/FORMAT.COM 120
chmod 444 "$data/DOS/README.TXT"
rm "$data/AUTOEXEC.BAT"
put ADDED.TXT 12

summary="2 modified, 1 new, 1 missing in $today since $yesterday"
cron /SCAN /REPORT
check_run "the day's changes, summed up" 7 " QMK: $summary (report in E:\\RPT\\HARDDRIV.RPT)"
report="$home/RPT/HARDDRIV.RPT"
lists_changes() {
    grep -qF 'FORMAT.COM     D:\DOS\' "$report" && grep -qF 'README.TXT     D:\DOS\' "$report" &&
        grep -qF 'ADDED.TXT      D:\' "$report" && grep -qF 'AUTOEXEC.BAT   D:\' "$report"
}
check "report lists each change" lists_changes
cp "$report" "$work/unattended.rpt"

# Again the same day, to stdout as cron mails it: LF line ends, no form feeds.
cron /SCAN /QUIET /REPORT:-
check "the same report on stdout, then the line" \
    cmp -s "$out" <(tr -d '\r\f' <"$report"; echo " QMK: Drives already scanned today; $summary (report above)")
check "exit bits again" test "$rc" = 7
check "nothing on stderr" test ! -s "$err"
check "report file left alone" cmp -s "$report" "$work/unattended.rpt"

# The determine dialog, no scan, comparing yesterday's file (below today's) with today's; it
# replaces the report file.
echo stale >"$report"
open_terminal "$home" QUILLMARK_DRIVES="$drives" QUILLMARK_LPT1= TZ=UTC
keys "$qmk" Enter
check "main menu" wait_for 'X -> Exit' 20
determine_two_files
check "the dialog's report is the unattended one, byte for byte" cmp -s "$report" "$work/unattended.rpt"
finish
