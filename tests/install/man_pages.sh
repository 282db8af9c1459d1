# The man pages as the build made them, and their sources as `man -l doc/qmk.1` shows them, pass
# the man linter without a word (mandoc -T lint, or groff's warnings where mandoc is missing) and
# carry a version, no placeholder. Started as `bash man_pages.sh FOLDER...`.
set -u
pages=()
for folder in "${@:?folders of the man pages}"; do
    found=("$folder"/*.1)
    [ -e "${found[0]}" ] || { echo "FAIL: no man pages in $folder"; exit 1; }
    pages+=("${found[@]}")
done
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
        echo "FAIL - $page"
        echo "$said"
        failures=$((failures + 1))
    elif grep -q '@[A-Z_]*@' "$page"; then
        echo "FAIL - $page has a placeholder left"
        failures=$((failures + 1))
    elif ! head -1 "$page" | grep -q ' "Quillmark [0-9][0-9.]*" '; then
        echo "FAIL - $page has no version in its title line"
        failures=$((failures + 1))
    else
        echo "ok   - $page"
    fi
done
[ "$failures" = 0 ]
