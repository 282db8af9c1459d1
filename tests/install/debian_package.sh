# `cpack -G DEB` from the build: a package of both programs, the link, the man pages, the docs
# and the systemd units under /usr, with its dependencies computed, a description and the
# project's version, that lintian passes without a word where it is installed.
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
deb="$work/quillmark_${version}-1_$arch.deb"
[ -f "$deb" ] || { echo "FAIL: no $(basename "$deb")"; ls "$work"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
check "package name and version" test "$(field Package) $(field Version)" = "quillmark $version-1"
check "architecture" test "$(field Architecture)" = "$arch"
check "dependencies read from the programs" \
    grep -qE '(^|, )libc6 \(>= [0-9.]+\)' <<<"$(field Depends)"
check "the C++ library among them" grep -qE '(^|, )libstdc\+\+6 \(>= ' <<<"$(field Depends)"
check "libcrypto, loaded when a run hashes" grep -qE '(^|, )libssl3 \| libssl3t64(,|$)' <<<"$(field Depends)"
check "a summary and a description" \
    test "$(field Description | head -1)" = "hard-disk change tracker for the terminal" -a \
    "$(field Description | wc -l)" -gt 2
check "section and maintainer" test "$(field Section)" = utils -a \
    "$(field Maintainer)" = "Quillmark developers <quillmark@example.org>"

# The file list: path, and for the link its target.
dpkg-deb -c "$deb" | awk '{ p = $6; if ($7 == "->") p = p " -> " $8; print p }' | grep -v '/$' |
    LC_ALL=C sort >"$work/files"
expected="./usr/bin/QMKLIST.COM -> qmklist
./usr/bin/qmk
./usr/bin/qmklist
./usr/lib/systemd/system/quillmark.service
./usr/lib/systemd/system/quillmark.timer
./usr/share/doc/quillmark/README.md
./usr/share/doc/quillmark/changelog.Debian.gz
./usr/share/doc/quillmark/copyright
./usr/share/doc/quillmark/quillmark.cron
./usr/share/lintian/overrides/quillmark
./usr/share/man/man1/QMKLIST.COM.1.gz -> qmklist.1.gz
./usr/share/man/man1/qmk.1.gz
./usr/share/man/man1/qmklist.1.gz"
check "files: both programs, the links, the man pages, the docs and the units" test "$(cat "$work/files")" = "$expected"
[ "$failures" = 0 ] || cat "$work/files"
check "the service runs the packaged qmk" \
    grep -qx 'ExecStart=/usr/bin/qmk /SCAN /QUIET /FILES:14 /REPORT:-' \
    <(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/lib/systemd/system/quillmark.service)

# The packaged programs are stripped, and they run.
dpkg-deb -x "$deb" "$work/root"
check "the programs are stripped" \
    test -z "$(file "$work/root/usr/bin/qmk" "$work/root/usr/bin/qmklist" | grep -v ', stripped')"
check "the packaged qmk tells its version" \
    test "$("$work/root/usr/bin/qmk" --version)" = "qmk (Quillmark) $version"

if command -v lintian >/dev/null; then
    said=$(lintian "$deb" 2>&1 | grep -v '^running with root privileges')
    check "lintian passes the package without a word" test -z "$said"
    [ -z "$said" ] || echo "$said"
else
    echo "SKIP - lintian is not installed (QM_WITH_LINTIAN=1 scripts/setup installs it)"
fi
[ "$failures" = 0 ]
