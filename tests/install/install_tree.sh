# `cmake --install` into a fresh prefix: the programs, the QMKLIST.COM link beside the lister,
# the man pages, the docs and the systemd units, each naming the paths of that prefix;
# install_manifest.txt names exactly what was put there, so the install can be removed from it;
# --strip strips the programs. Started as `bash install_tree.sh BUILD_DIR`.
set -u
build_dir=$(cd "${1:?build folder}" && pwd)
work=$(mktemp -d /tmp/qminstall.XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
check() {
    local what=$1
    shift
    if "$@"; then echo "ok   - $what"; else echo "FAIL - $what"; failures=$((failures + 1)); fi
}

cmake --install "$build_dir" --prefix "$prefix" --strip >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
manifest="$build_dir/install_manifest.txt"
expected="bin/QMKLIST.COM
bin/qmk
bin/qmklist
lib/systemd/system/quillmark.service
lib/systemd/system/quillmark.timer
share/doc/quillmark/README.md
share/doc/quillmark/changelog.Debian.gz
share/doc/quillmark/copyright
share/doc/quillmark/quillmark.cron
share/man/man1/QMKLIST.COM.1.gz
share/man/man1/qmk.1.gz
share/man/man1/qmklist.1.gz"
check "the tree holds the programs, the link, the man pages, the docs and the units" \
    test "$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)" = "$expected"
check "QMKLIST.COM is a link to qmklist beside it" test "$(readlink "$prefix/bin/QMKLIST.COM")" = qmklist
check "QMKLIST.COM(1) is a link to qmklist(1)" \
    test "$(readlink "$prefix/share/man/man1/QMKLIST.COM.1.gz")" = qmklist.1.gz
check "the manifest names every file and the links" \
    test "$(sed "s|^$prefix/||" "$manifest" | LC_ALL=C sort)" = "$expected"
if command -v file >/dev/null; then
    check "--strip strips the programs" \
        test -z "$(file -L "$prefix/bin/qmk" "$prefix/bin/qmklist" | grep -v ', stripped')"
fi

# Every document that names qmk or the docs names them under this prefix, none under /usr.
names_prefix() {
    grep -q "$prefix/bin/qmk " <<<"$2" && grep -q "$prefix/share/doc/quillmark" <<<"$2" &&
        ! grep -qE '(^|[^a-z/])/usr/(bin|share/doc)' <<<"$2" || { echo "$1:"; echo "$2"; false; }
}
page=$(gzip -dc "$prefix/share/man/man1/qmk.1.gz")
check "qmk(1) names the prefix's qmk and docs" names_prefix qmk.1 "$page"
check "qmk(1) carries the version" grep -q '^\.TH QMK 1 [^ ]* "Quillmark [0-9]' <<<"$page"
check "qmklist(1) names the prefix's docs" \
    grep -q "$prefix/share/doc/quillmark/README.md" <<<"$(gzip -dc "$prefix/share/man/man1/qmklist.1.gz")"
check "the crontab names the prefix's qmk" \
    grep -q "$prefix/bin/qmk /SCAN" "$prefix/share/doc/quillmark/quillmark.cron"
units="$prefix/lib/systemd/system"
check "the service names the prefix's qmk and docs" names_prefix quillmark.service "$(cat "$units/quillmark.service")"

# systemd itself reads the units as they are installed (the man pages it looks for are not).
if command -v systemd-analyze >/dev/null && [ -e /lib/systemd/system/sysinit.target ]; then
    said=$(cd "$units" && systemd-analyze verify --man=no ./quillmark.service ./quillmark.timer 2>&1)
    check "systemd-analyze verify passes the units" test -z "$said"
    [ -z "$said" ] || echo "$said"
    systemd-analyze security --offline=yes "$units/quillmark.service" 2>/dev/null | grep 'Overall exposure'
else
    echo "SKIP - systemd-analyze verify: systemd is not installed"
fi
[ "$failures" = 0 ]
