#!/bin/sh
# Signs a release tarball for self-update and writes the manifest that announces it.
#
#   scripts/sign-update.sh TARBALL SECRET_KEY BASE_URL [NOTES] > updater.json
#
# TARBALL is zel-connect-<version>-linux-<arch>.tar.gz as cpack makes it; its VERSION file
# gives the version. SECRET_KEY is the minisign secret key whose public half the build
# carries as ZEL_UPDATE_PUBLIC_KEY (minisign asks for its password); the signature's
# trusted comment is "zel-connect <version> linux-<arch>", which the application requires
# to name exactly the version and system it was offered the package for. BASE_URL is the https
# folder the tarball will be served from. Writes TARBALL.minisig beside the tarball and
# prints the manifest, with the signature as the base64 text of that file, under
# platforms["linux-<arch>"]. Serve the manifest at https://<media host>/app/updater.json.
set -eu

fail() {
  printf 'sign-update.sh: %s\n' "$1" >&2
  exit 1
}

[ $# -ge 3 ] && [ $# -le 4 ] || fail "usage: sign-update.sh TARBALL SECRET_KEY BASE_URL [NOTES]"
tarball=$1
key=$2
base=${3%/}
notes=${4:-}
name=$(basename -- "$tarball")
case $name in
  zel-connect-*-linux-*.tar.gz) ;;
  *) fail "not a release tarball name: $name" ;;
esac
case $base in
  https://*) ;;
  *) fail "the packages must be served over https: $base" ;;
esac
arch=${name##*-linux-}
arch=${arch%.tar.gz}
top=${name%.tar.gz}
version=$(tar -xzOf "$tarball" "$top/VERSION") || fail "$tarball has no $top/VERSION"
version=$(printf '%s' "$version" | head -n 1)
# The application offers no longer version, and the comment must be one line of three words.
[ ${#version} -le 64 ] || fail "the version in $top/VERSION is longer than 64 characters"
case $version in
  *[!0-9A-Za-z.+-]* | '') fail "not a version: $version" ;;
esac
command -v minisign >/dev/null 2>&1 || fail "minisign is not installed"

minisign -S -s "$key" -m "$tarball" -x "$tarball.minisig" -t "zel-connect $version linux-$arch" >&2 ||
  fail "minisign could not sign $tarball"
signature=$(base64 -w0 "$tarball.minisig")
# JSON text by a tool that knows its escaping rules, not by pasting strings together.
node -e '
  const [version, notes, arch, url, signature] = process.argv.slice(1);
  const manifest = { version, notes, pub_date: new Date().toISOString().replace(/\.\d+Z$/, "Z"),
    platforms: { [`linux-${arch}`]: { url, signature } } };
  process.stdout.write(`${JSON.stringify(manifest, null, 2)}\n`);
' "$version" "$notes" "$arch" "$base/$name" "$signature"
