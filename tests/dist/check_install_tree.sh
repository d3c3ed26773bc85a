#!/usr/bin/env bash
# usage: check_install_tree.sh BUILD_DIR VERSION [window]
# Installs the build into a scratch root with the prefix /usr and checks that exactly the expected
# files land where a desktop and the manual look for them, that the installed programs and the
# metadata carry VERSION, and that the desktop entry names the installed program and icon.
set -u
build=$1
version=$2
window=${3:-}
root=$(mktemp -d) || exit 1
trap 'rm -rf "$root"' EXIT
failed=0
fail() {
  echo "$*"
  failed=1
}

DESTDIR=$root cmake --install "$build" --prefix /usr >/dev/null || { echo "install failed"; exit 1; }

id=io.github.tovrin.TextFilter
expected=(
  usr/bin/tovrin-lines
  usr/share/bash-completion/completions/tovrin-lines
  usr/share/man/man1/tovrin-lines.1
)
if [[ -n $window ]]; then
  expected+=(
    usr/bin/tovrin
    usr/share/applications/$id.desktop
    usr/share/icons/hicolor/32x32/apps/$id.png
    usr/share/icons/hicolor/scalable/apps/$id.svg
    usr/share/man/man1/tovrin.1
    usr/share/metainfo/$id.metainfo.xml
  )
fi
want=$(printf '%s\n' "${expected[@]}" | sort)
got=$(cd "$root" && find . ! -type d | sed 's|^\./||' | sort)
if [[ $got != "$want" ]]; then
  fail "installed files differ from the expected ones:"
  diff <(echo "$want") <(echo "$got")
fi
for program in usr/bin/tovrin-lines usr/bin/tovrin; do
  [[ -e $root/$program ]] || continue
  [[ -x $root/$program ]] || fail "$program is not executable"
done

# The version: both programs, the manual pages and the metadata.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/tovrin-lines" --version)
[[ $out == "tovrin-lines $version" ]] || fail "tovrin-lines --version printed '$out'"
grep -q "^\.TH TOVRIN-LINES 1 .*\"tovrin $version\"" "$root/usr/share/man/man1/tovrin-lines.1" ||
  fail "tovrin-lines.1 does not carry version $version"
if [[ -n $window ]]; then
  # No display is needed to ask the window for its version.
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/tovrin" --version)
  [[ $out == "tovrin $version" ]] || fail "tovrin --version printed '$out'"
  grep -q "<release version=\"$version\" date=\"[0-9-]*\"" "$root/usr/share/metainfo/$id.metainfo.xml" ||
    fail "the metadata does not carry release $version"
  desktop=$root/usr/share/applications/$id.desktop
  exec_line=$(grep '^Exec=' "$desktop")
  [[ $exec_line == "Exec=tovrin %f" ]] || fail "unexpected $exec_line"
  grep -qx "Icon=$id" "$desktop" || fail "the desktop entry's icon is not $id"
  grep -q "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    "$root/usr/share/metainfo/$id.metainfo.xml" || fail "the metadata does not launch $id.desktop"
fi
exit $failed
