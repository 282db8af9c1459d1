# The man pages as the build made them pass the man linter without a word: mandoc -T lint, or
# groff's warnings where mandoc is missing. Started as `bash man_pages.sh FOLDER`.
set -u
folder=${1:?folder of the man pages}
pages=("$folder"/*.1)
[ -e "${pages[0]}" ] || { echo "FAIL: no man pages in $folder"; exit 1; }
if command -v mandoc >/dev/null; then
    lint() { mandoc -T lint "$1" 2>&1; }
elif command -v groff >/dev/null; then
    lint() { groff -ww -z -man "$1" 2>&1; }
else
    echo "SKIP: neither mandoc nor groff is installed"
    exit 77
fi
failures=0
for page in "${pages[@]}"; do
    said=$(lint "$page")
    if [ $? -ne 0 ] || [ -n "$said" ]; then
        echo "FAIL - $(basename "$page")"
        echo "$said"
        failures=$((failures + 1))
    elif grep -q '@[A-Z_]*@' "$page"; then
        echo "FAIL - $(basename "$page") has a placeholder left"
        failures=$((failures + 1))
    else
        echo "ok   - $(basename "$page")"
    fi
done
[ "$failures" = 0 ]
