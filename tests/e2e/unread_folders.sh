# A folder that the user may not read (mode 700, another owner) in an interactive scan: create
# and determine tell its count on the alert line, the fresh scan's report says it below the
# sections, and the daily scan warns of the same count.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"

m="$work/pc"
data="$m/data"   # drive D:, scanned
home="$m/home"   # drive E: (removable, never scanned): QMK.CFG, tracker files, report
mkdir -p "$data/OPEN" "$data/SHUT" "$home/TRK/PC1" "$home/RPT"
echo one > "$data/OPEN/A.TXT"
echo two > "$data/SHUT/B.TXT"
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1 listerName=

# Root reads every folder: the scans run as another user, from a copy of qmk that user can run.
as=""
if [ "$(id -u)" = 0 ]; then
    as="setpriv --reuid=65534 --regid=65534 --clear-groups"
    mkdir "$work/bin" && cp "$qmk" "$work/bin/qmk" && qmk="$work/bin/qmk"
    chmod 755 "$work" "$work/bin" "$qmk"
    chown -R 65534:65534 "$m"
    chown 0:0 "$data/SHUT"
    if ! $as test -x "$qmk" 2>/dev/null; then
        echo "SKIP: uid 65534 cannot run $qmk"
        exit 0
    fi
fi
chmod 700 "$data/SHUT"
[ -n "$as" ] || chmod 000 "$data/SHUT"
trap 'chmod 755 "$data/SHUT"; cleanup' EXIT

counted="1 folder could not be read in full; its entries were left out."
drives="D=$data;E=$home,removable"
cron_dir="$home"
as_other="$as"
cron -- /SCAN /QUIET
check "the daily scan warns of the count" grep -qxF "QMK: Warning: $counted" "$out"
rm -f "$home"/TRK/PC1/*.QMK

open_terminal "$home" "QUILLMARK_DRIVES=$drives"
keys "$as $qmk" Enter
check "main menu" wait_for 'X -> Exit' 15
create_tracker
check "create tells the count" row_has 0 "$counted"
keys d Enter
check "determine dialog" wait_for 'Determine Drive Changes' 5
keys C-j
check "chooser" wait_for 'Compare With Which Tracker File?' 5
keys Enter
check "print choice" wait_for 'Print the Report?' 15
keys Enter
check "menu again" wait_for 'X -> Exit' 5
check "determine tells the count" row_has 0 "$counted"
check "the report says it" grep -qF " Note: $counted" "$home/RPT/HARDDRIV.RPT"
keys Escape
wait_for 'Do you want to end Quillmark?' 5
keys y
check "qmk ends" program_gone
finish
