#!/usr/bin/env bash
# Builds the Debian package from the build folder, checks what it declares and holds, and
# starts the binary it installs from a temporary root. Usage: check_deb.sh BUILD_DIR
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/out/ruv_*.deb)

depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt6widgets6 libqt6gui6 libqt6core6 'fonts-noto-cjk | fonts-ipafont-gothic' \
    qt6-translations-l10n libacl1 libattr1; do
    grep -q "$needed" <<<"$depends" || fail "Depends lacks $needed: $depends"
done

contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/ruv ./usr/share/applications/ruv.desktop \
    ./usr/share/icons/hicolor/scalable/apps/ruv.svg ./usr/share/man/man1/ruv.1.gz \
    ./usr/share/man/ja/man1/ruv.1.gz ./usr/share/doc/ruv/copyright ./usr/share/doc/ruv/changelog.gz \
    ./usr/share/metainfo/example.c_seed_41e54019.ruv.metainfo.xml; do
    grep -q " $file\$" <<<"$contents" || fail "the package lacks $file"
done

dpkg-deb -x "$deb" "$work/root"
file "$work/root/usr/bin/ruv" | grep -q 'not stripped' && fail "the installed binary is not stripped"
# Clean of hints too: desktop-file-validate prints them, without failing.
hints=$(desktop-file-validate "$work/root/usr/share/applications/ruv.desktop") ||
    fail "invalid desktop entry: $hints"
[ -z "$hints" ] || fail "the desktop entry draws hints: $hints"
# The manual pages format without a warning, each as man formats it in its language: the
# Japanese one with groff's Japanese macros (line breaks between characters, no justification).
man_warnings=$( (zcat "$work/root/usr/share/man/man1/ruv.1.gz" | groff -man -Tutf8 -ww -z
    zcat "$work/root/usr/share/man/ja/man1/ruv.1.gz" | preconv -e UTF-8 |
        groff -mja -man -Tutf8 -ww -z) 2>&1)
[ -z "$man_warnings" ] || fail "the manual pages format with warnings: $man_warnings"
appstreamcli validate --no-net "$work"/root/usr/share/metainfo/*.metainfo.xml ||
    fail "invalid AppStream metainfo"
# Debian's own checker, with its pedantic tags shown: no tag at info level or above (none is
# let pass). Hardening (fortify, stack protector, relro and bind-now) and a stripped .comment
# are among what it checks.
# A sanitizer build is checked too, but is never what is packaged for users: it is built
# without fortify and bind-now, which ASan's interceptors would fight.
let_pass=()
grep -q '^RUV_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" &&
    let_pass=(--suppress-tags hardening-no-fortify-functions,hardening-no-bindnow)
lintian -I --pedantic --fail-on error,warning,info "${let_pass[@]}" "$deb" >"$work/lintian.log" 2>&1 ||
    { cat "$work/lintian.log"; fail "lintian found faults in the package"; }
grep -q '^Name\[ja\]=\|^GenericName\[ja\]=' "$work/root/usr/share/applications/ruv.desktop" ||
    fail "the desktop entry has no Japanese name"

# The installed binary starts (its libraries resolve) and keeps running until stopped.
mkdir "$work/empty"
(cd "$work/empty" && QT_QPA_PLATFORM=offscreen exec "$work/root/usr/bin/ruv") &
pid=$!
sleep 2
kill -0 "$pid" 2>/dev/null || fail "the installed ruv did not keep running"
kill "$pid"
wait "$pid" 2>/dev/null || true
echo "PASS: $(basename "$deb") declares its dependencies and installs a working ruv"
