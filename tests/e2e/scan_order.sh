# The daily scan goes by the time each tracker file was saved, not by its name: "the one before"
# today's is the scan saved last before it, and "/SINCE" without "/SCAN" compares the newest scan.
# shellcheck source=tmux_helpers.bash
source "$(dirname "$0")/tmux_helpers.bash"
# shellcheck source=cron_run.bash
source "$(dirname "$0")/cron_run.bash"

day() { echo "D$(TZ=UTC date -d "$1" +%y%m%d)"; }
today=$(day today)
yesterday=$(day yesterday)
stamp='2026-12-01 09:00'

data="$work/data"
home="$work/home"
trk="$home/TRK/PC1"
mkdir -p "$data" "$trk" "$home/RPT"
put KEEP.TXT 5
write_config "$home/QMK.CFG" 'scanDirectory=E:\TRK\' 'reportPath=E:\RPT\' pcName=PC1
drives="D=$data;E=$home,removable"
cron_dir=$home
cron /SCAN /QUIET
# Yesterday's scans of one state: saved at 13:09 under the plain name, before it under letters
# (the dialog's names); and ZZZ.QMK, of the highest name, saved two days ago.
for saved in "$yesterday.QMK 13:09" "${yesterday}C.QMK 13:05" "${yesterday}A.QMK 13:00" "ZZZ.QMK 2 days ago"; do
    read -r name when <<<"$saved"
    cp "$trk/$today.QMK" "$trk/$name"
    case $when in
    *ago) touch -d "$when" "$trk/$name" ;;
    *) touch -d "$(date -d yesterday +%F) $when" "$trk/$name" ;;
    esac
done
rm "$trk/$today.QMK" "$trk/$today.QMN"
put ADDED.TXT 12

summary() { test "$(cat "$out")" = " QMK: 0 modified, 1 new, 0 missing in $1 since $2 (report in E:\\RPT\\HARDDRIV.RPT)"; }
cron /SCAN /QUIET /REPORT /FILES:9
check "the daily scan compares with the scan saved last before it ($rc)" summary "$today.QMK" "$yesterday.QMK"
cron /QUIET /REPORT "/SINCE:${yesterday}A"
check "/SINCE without /SCAN compares the newest scan ($rc)" summary "$today.QMK" "${yesterday}A.QMK"
finish
