#!/bin/sh
# Signs a release package for self-update and writes the manifest that announces it.
#
#   scripts/sign-update.sh PACKAGE SECRET_KEY BASE_URL [NOTES] > updater.json
#
# PACKAGE is one of:
#   zel-connect-<version>-linux-<arch>.tar.gz, as cpack makes it; its VERSION file gives
#     the version, and the platform is linux-<arch>;
#   zel-connect-<version>-windows-x86_64-setup.exe, as the windows-installer target makes
#     it; the version is the one in its name, which must be the one the installer itself
#     carries as ProductVersion, and the platform is windows-x86_64.
# SECRET_KEY is the minisign secret key whose public half the build carries as
# ZEL_UPDATE_PUBLIC_KEY (minisign asks for its password); the signature's trusted comment
# is "zel-connect <version> <platform>", which the application requires to name exactly
# the version and system it was offered the package for. BASE_URL is the https folder the
# package will be served from. Writes PACKAGE.minisig beside the package and prints the
# manifest, with the signature as the base64 text of that file, under
# platforms["<platform>"]. Serve the manifest at https://<media host>/app/updater.json.
#
# A release for both systems is one manifest: set ZEL_UPDATE_MANIFEST to the manifest
# printed for the first package when signing the second, and the one printed then holds
# both (the versions must be the same).
set -eu

fail() {
  printf 'sign-update.sh: %s\n' "$1" >&2
  exit 1
}

[ $# -ge 3 ] && [ $# -le 4 ] || fail "usage: sign-update.sh PACKAGE SECRET_KEY BASE_URL [NOTES]"
package=$1
key=$2
base=${3%/}
notes=${4:-}
previous=${ZEL_UPDATE_MANIFEST:-}
name=$(basename -- "$package")
case $base in
  https://*) ;;
  *) fail "the packages must be served over https: $base" ;;
esac
[ -z "$previous" ] || [ -f "$previous" ] || fail "ZEL_UPDATE_MANIFEST names no file: $previous"

# The application offers no longer version, and the comment must be one line of three words.
check_version() {
  [ ${#version} -le 64 ] || fail "the version of $name is longer than 64 characters"
  case $version in
    *[!0-9A-Za-z.+-]* | '') fail "not a version: $version" ;;
  esac
}

case $name in
  zel-connect-*-linux-*.tar.gz)
    arch=${name##*-linux-}
    arch=${arch%.tar.gz}
    platform=linux-$arch
    top=${name%.tar.gz}
    version=$(tar -xzOf "$package" "$top/VERSION") || fail "$package has no $top/VERSION"
    version=$(printf '%s' "$version" | head -n 1)
    check_version
    ;;
  zel-connect-*-windows-x86_64-setup.exe)
    platform=windows-x86_64
    version=${name#zel-connect-}
    version=${version%-windows-x86_64-setup.exe}
    check_version
    [ -f "$package" ] || fail "$package is not a file"
    # The installer's version information (UTF-16 text in its resources) names the version
    # it installs; a renamed installer would otherwise be offered as a version it is not,
    # and offered again after every update.
    command -v strings >/dev/null 2>&1 || fail "strings (binutils) is not installed"
    carried=$(strings -el -- "$package" | sed -n '/^ProductVersion$/{n;p;q}')
    [ "$carried" = "$version" ] ||
      fail "$name installs version '${carried:-none}', not the $version its name says"
    ;;
  *) fail "not a release package name: $name" ;;
esac
command -v minisign >/dev/null 2>&1 || fail "minisign is not installed"
if [ -n "$previous" ]; then
  announced=$(node -e 'process.stdout.write(String(JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")).version))' "$previous") ||
    fail "$previous is not a manifest"
  [ "$announced" = "$version" ] || fail "$previous announces $announced, not $version"
fi

minisign -S -s "$key" -m "$package" -x "$package.minisig" -t "zel-connect $version $platform" >&2 ||
  fail "minisign could not sign $package"
signature=$(base64 -w0 "$package.minisig")
# JSON text by a tool that knows its escaping rules, not by pasting strings together.
node -e '
  const fs = require("fs");
  const [version, notes, platform, url, signature, previous] = process.argv.slice(1);
  let manifest = { version, notes, pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"), platforms: {} };
  if (previous) {
    manifest = JSON.parse(fs.readFileSync(previous, "utf8"));
    if (notes) manifest.notes = notes;
  }
  manifest.platforms = { ...manifest.platforms, [platform]: { url, signature } };
  process.stdout.write(`${JSON.stringify(manifest, null, 2)}\n`);
' "$version" "$notes" "$platform" "$base/$name" "$signature" "$previous"
