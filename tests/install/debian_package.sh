# `cpack -G DEB` from the build: a package of both programs, the link, the man pages and the
# docs under /usr, with its dependencies computed, a description and the project's version.
# Started as `bash debian_package.sh BUILD_DIR VERSION`.
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
version=${2:?version}
for tool in dpkg-deb cpack dpkg-shlibdeps file; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d /tmp/qmdeb.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failures=$((failures + 1)); fi
}

(cd "$build_dir" && cpack -G DEB -B "$work") >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
arch=$(dpkg --print-architecture)
deb="$work/quillmark_${version}_$arch.deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb")"; ls "$work"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
check "package name and version" test "$(field Package) $(field Version)" = "quillmark $version"
check "architecture" test "$(field Architecture)" = "$arch"
check "dependencies read from the programs" \
    grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)"
check "the C++ library among them" grep -qE '(^|, )libstdc\+\+6 \(>= ' <<<"$(field Depends)"
check "a summary and a description" \
    test "$(field Description | head -1)" = "hard-disk change tracker for the terminal" -a \
    "$(field Description | wc -l)" -gt 2
check "section and maintainer" test "$(field Section)" = utils -a -n "$(field Maintainer)"

# The file list: path, and for the link its target.
dpkg-deb -c "$deb" | awk '{ p = $6; if ($7 == "->") p = p " -> " $8; print p }' | grep -v '/$' |
    LC_ALL=C sort >"$work/files"
expected="./usr/bin/QMKLIST.COM -> qmklist
./usr/bin/qmk
./usr/bin/qmklist
./usr/share/doc/quillmark/README.md
./usr/share/doc/quillmark/qmk.1
./usr/share/doc/quillmark/qmklist.1
./usr/share/doc/quillmark/quillmark.cron
./usr/share/man/man1/qmk.1
./usr/share/man/man1/qmklist.1"
check "files: both programs, the link, the man pages and the docs" test "$(cat "$work/files")" = "$expected"
[ "$failures" = 0 ] || cat "$work/files"

# The packaged programs are stripped, and they run.
dpkg-deb -x "$deb" "$work/root"
check "the programs are stripped" \
    test -z "$(file "$work/root/usr/bin/qmk" "$work/root/usr/bin/qmklist" | grep -v ', stripped')"
check "the packaged qmk tells its version" \
    test "$("$work/root/usr/bin/qmk" --version)" = "qmk (Quillmark) $version"
[ "$failures" = 0 ]
