# `cmake --install` into a fresh prefix: the programs, the QMKLIST.COM link beside the lister,
# the man pages and the docs, and install_manifest.txt names exactly what was put there, so the
# install can be removed from it. Started as `bash install_tree.sh BUILD_DIR`.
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

cmake --install "$build_dir" --prefix "$prefix" >"$work/log" 2>&1 || { cat "$work/log"; exit 1; }
manifest="$build_dir/install_manifest.txt"
expected="bin/QMKLIST.COM
bin/qmk
bin/qmklist
share/doc/quillmark/README.md
share/doc/quillmark/qmk.1
share/doc/quillmark/qmklist.1
share/doc/quillmark/quillmark.cron
share/man/man1/qmk.1
share/man/man1/qmklist.1"
check "the tree holds the programs, the link, the man pages and the docs" \
    test "$(cd "$prefix" && find . ! -type d | sed 's|^\./||' | LC_ALL=C sort)" = "$expected"
check "QMKLIST.COM is a link to qmklist beside it" test "$(readlink "$prefix/bin/QMKLIST.COM")" = qmklist
check "the manifest names every file and the link" \
    test "$(sed "s|^$prefix/||" "$manifest" | LC_ALL=C sort)" = "$expected"
[ "$failures" = 0 ]
