#!/usr/bin/env bash
# Makes the Debian package with CPack in a Linux build folder and checks it:
# the files it installs, dependencies that this Debian satisfies, lintian
# without errors or warnings, the desktop file and the AppStream metainfo
# valid, and the packaged program starting.
#
# Lintian's remaining notes are of the info level and left on purpose:
# binary-has-unneeded-section (.comment, which CPack's strip keeps) and
# hardening-no-bindnow / hardening-no-fortify-functions (the project's
# compiler flags are those of its presets, not dpkg-buildflags).
#
# check_deb.sh BUILD_DIR
set -eu
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && timeout 300 cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$work"/out/prelivo_*.deb)
echo "package: ${deb##*/}"

id=io.github.prelivo.Prelivo
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|')
for f in /usr/bin/prelivo /usr/bin/prelivo-join \
  /usr/share/applications/$id.desktop /usr/share/metainfo/$id.metainfo.xml \
  /usr/share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128}/apps/$id.png \
  /usr/share/man/man1/prelivo.1.gz /usr/share/doc/prelivo/copyright /usr/share/doc/prelivo/changelog.gz; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done

# Every dependency is a package of this Debian, installed here in a version
# that satisfies it (the build machine is a Debian 12 with Qt).
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
grep -qE 'libqt[56]widgets5|libqt6widgets6' <<<"$depends" || fail "no dependency on Qt's widgets library"
grep -qE 'qt6-qpa-plugins|libqt5gui5' <<<"$depends" || fail "no dependency on Qt's window-system plugins"
IFS=',' read -ra items <<<"$depends"
relation='\((>=|<=|=|>>|<<) *([^)]*)\)'
for item in "${items[@]}"; do
  item=$(sed 's/^ *//; s/ *$//' <<<"$item")
  name=${item%% *}
  installed=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$name is not installed"
  if [[ $item =~ $relation ]]; then
    op=${BASH_REMATCH[1]} version=${BASH_REMATCH[2]}
    case $op in '>=') op=ge ;; '<=') op=le ;; '=') op=eq ;; '>>') op=gt ;; '<<') op=lt ;; esac
    dpkg --compare-versions "$installed" "$op" "$version" || fail "$name $installed does not satisfy $item"
  fi
done

timeout 300 lintian --fail-on error,warning "$deb" 2>&1 | grep -v 'root privileges' || true
timeout 300 lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reports errors or warnings"

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/$id.desktop" || fail "desktop-file-validate"
# The metainfo, the desktop file it launches and the icon, together.
appstreamcli validate-tree --no-net "$root" || fail "appstreamcli validate-tree"
grep -qx "Icon=$id" "$root/usr/share/applications/$id.desktop" || fail "the desktop file names another icon"

# The packaged program starts and keeps running until it is stopped.
status=0
XDG_RUNTIME_DIR=$work QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/prelivo" 2>/dev/null || status=$?
[ "$status" = 124 ] || fail "the packaged prelivo ended by itself with status $status"
echo "package checked"
