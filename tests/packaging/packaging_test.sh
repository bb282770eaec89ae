#!/usr/bin/env bash
# Makes both packages with cpack from a build and checks them as their users' tools do:
# the .deb lists the expected files, lintian finds no error in it, and it carries no
# VERSION file (the mark of an installation that may update itself, which one owned by
# the package manager must never do); the tarball is one folder with VERSION holding the
# project version, runs from where it is unpacked, and its install.sh writes a valid
# desktop entry naming that folder's program; the AppStream metadata validates.
#   tests/packaging/packaging_test.sh BUILD_DIR SCRATCH_DIR VERSION
set -euo pipefail
build=${1:?build folder}
scratch=${2:?scratch folder}
version=${3:?project version}
id=com.kestrovane.connect
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Debian's standard hardening, read from the program itself: position independent,
# relocations read-only after start (GNU_RELRO with BIND_NOW), the stack protector, and
# the checked variants of the C library's calls.
check_hardening() {
  local program=$1 header dynamic symbols
  header=$(readelf --file-header --program-headers --wide "$program")
  dynamic=$(readelf --dynamic --wide "$program")
  symbols=$(readelf --dyn-syms --wide "$program")
  grep -q 'Type:.*DYN' <<<"$header" || fail "$program is not position independent"
  grep -q 'GNU_RELRO' <<<"$header" || fail "$program has no RELRO segment"
  grep -Eq '\(BIND_NOW\)|\(FLAGS_1\).*NOW' <<<"$dynamic" || fail "$program is not bound at start (no BIND_NOW)"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$program has no stack protector"
  grep -Eq '__[a-z_]+_chk(@|$| )' <<<"$(grep -v __stack_chk_fail <<<"$symbols")" || fail "$program calls no checked (fortified) function"
}

# Nothing of the machine that made a package may be in it: not its build folder, nor
# CPack's staging folder.
check_no_build_paths() {
  local root=$1 found
  if found=$(grep -rlF -e "$build_abs" -e _CPack_Packages "$root"); then
    fail "$root holds paths of the build machine: $found"
  fi
}

rm -rf "$scratch"
mkdir -p "$scratch"
scratch=$(cd "$scratch" && pwd)
build_abs=$(cd "$build" && pwd)
# cpack installs the build tree, which writes into it; other tests install the same tree
# at the same time, so they take turns on one lock in it.
flock "$build/.install.lock" cpack --config "$build/CPackConfig.cmake" -G "DEB;TGZ" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; exit 1; }

# The .deb.
arch=$(dpkg --print-architecture)
deb=$scratch/out/zel-connect_${version}_$arch.deb
[[ -f $deb ]] || { echo "FAIL: $deb was not made" >&2; ls "$scratch/out" >&2; exit 1; }
contents=$(dpkg-deb --contents "$deb" | awk '{ print $6 }')
for file in ./usr/bin/zel-connect ./usr/lib/zel-connect/resources/helper-bootstrap.mjs \
  ./usr/lib/zel-connect/resources/helper-package.pub ./usr/share/applications/$id.desktop \
  ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/scalable/apps/$id.svg \
  ./usr/share/icons/hicolor/256x256/apps/$id.png ./usr/share/man/man1/zel-connect.1.gz \
  ./usr/share/doc/zel-connect/copyright ./usr/share/doc/zel-connect/changelog.gz; do
  grep -qxF "$file" <<<"$contents" || fail "$deb lacks $file"
done
grep -q 'VERSION$' <<<"$contents" && fail "$deb carries a VERSION file"
grep -q '^Depends:.*libwebkitgtk-6.0' <(dpkg-deb --field "$deb") || fail "$deb does not depend on WebKitGTK"
# Errors, and at any level the tags of missing hardening and of scripts that cannot run.
lintian --no-tag-display-limit --display-info --display-experimental "$deb" >"$scratch/lintian.log" 2>&1 || true
if ! errors=$(grep -E '^E:|hardening-|script-not-executable' "$scratch/lintian.log"); then errors=; fi
[[ -z $errors ]] || fail "lintian: $errors"
dpkg-deb -x "$deb" "$scratch/deb-root"
check_hardening "$scratch/deb-root/usr/bin/zel-connect"
grep -qx 'Exec=/usr/bin/zel-connect %u' "$scratch/deb-root/usr/share/applications/$id.desktop" ||
  fail "the .deb's desktop entry does not start /usr/bin/zel-connect"
check_no_build_paths "$scratch/deb-root"

# The tarball.
tarball=$scratch/out/zel-connect-$version-linux-$(uname -m).tar.gz
[[ -f $tarball ]] || { echo "FAIL: $tarball was not made" >&2; exit 1; }
tops=$(tar -tzf "$tarball" | cut -d/ -f1 | sort -u)
[[ $tops == "zel-connect-$version-linux-$(uname -m)" ]] || fail "the tarball holds more than one folder: $tops"
# Unpacked into a folder whose name needs quoting in a desktop entry.
place="$scratch/my apps"
mkdir -p "$place"
tar -xzf "$tarball" -C "$place"
root="$place/$tops"
[[ $(cat "$root/VERSION") == "$version" ]] || fail "VERSION holds '$(cat "$root/VERSION")'"
for file in bin/zel-connect lib/zel-connect/resources/helper-bootstrap.mjs share/applications/$id.desktop install.sh; do
  [[ -e $root/$file ]] || fail "the tarball lacks $file"
done
# The tarball's own entry names the program by its name; install.sh writes the path.
grep -qx 'Exec=zel-connect %u' "$root/share/applications/$id.desktop" ||
  fail "the tarball's entry has $(grep ^Exec= "$root/share/applications/$id.desktop")"
check_no_build_paths "$root"
check_hardening "$root/bin/zel-connect"
[[ -x $root/lib/zel-connect/resources/helper-bootstrap.mjs ]] || fail "the helper's installer script is not executable"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/zel-connect" --version) || fail "--version failed"
[[ $answer == "ZEL Connect $version" ]] || fail "--version printed '$answer'"

data=$scratch/home/.local/share
HOME=$scratch/home XDG_DATA_HOME=$data "$root/install.sh" >/dev/null || fail "install.sh failed"
entry=$data/applications/$id.desktop
if [[ -f $entry ]]; then
  grep -qxF "Exec=\"$root/bin/zel-connect\" %u" "$entry" || fail "install.sh wrote $(grep ^Exec= "$entry")"
  verdict=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $verdict"
else
  fail "install.sh wrote no desktop entry"
fi
[[ -f $data/icons/hicolor/128x128/apps/$id.png ]] || fail "install.sh copied no icons"

verdict=$(appstreamcli validate --no-net --pedantic "$root/share/metainfo/$id.metainfo.xml" 2>&1) ||
  fail "appstreamcli validate: $verdict"

if ((failures > 0)); then
  echo "$failures check(s) failed" >&2
  exit 1
fi
rm -rf "$scratch"
echo "packages checked"
