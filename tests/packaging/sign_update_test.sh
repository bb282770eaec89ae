#!/usr/bin/env bash
# scripts/sign-update.sh with the development key, on a real Windows installer (made with
# packaging/windows/installer.nsi around a dummy program) and a Linux tarball: each signature
# verifies with minisign and carries the trusted comment the application requires; the
# manifest names the package under its platform, one manifest holds both systems; and a
# renamed installer, a manifest of another version and a plain-http folder are refused
# with nothing signed.
#   tests/packaging/sign_update_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
source_dir=${1:?source folder}
scratch=${2:?scratch folder}
sign=$source_dir/scripts/sign-update.sh
keys=$source_dir/tests/fixtures/update/keys
base=https://media.zel.test/app/files
rm -rf "$scratch"
mkdir -p "$scratch"
cd "$scratch"
source "$source_dir/tests/support/checks.sh"

# A real installer of the given version, written under the given name.
make_installer() {
  local version=$1 name=$2
  mkdir -p payload/resources
  printf 'not a program\n' >payload/program.exe
  printf 'resource\n' >payload/resources/file.txt
  makensis -V1 -DZEL_VERSION="$version" -DZEL_EXECUTABLE="$PWD/payload/program.exe" \
    -DZEL_RESOURCES="$PWD/payload/resources" -DZEL_OUTFILE="$PWD/$name" \
    "$source_dir/packaging/windows/installer.nsi" >makensis.log
}

make_tarball() {
  local version=$1 top=zel-connect-$1-linux-x86_64
  mkdir -p "$top/bin"
  printf '%s\n' "$version" >"$top/VERSION"
  tar -czf "$top.tar.gz" "$top"
}

# sign-update.sh, its manifest written to OUT, with MANIFEST (may be empty) as the one to
# add to.
sign_into() {
  local out=$1 manifest=$2
  shift 2
  ZEL_UPDATE_MANIFEST=$manifest "$sign" "$@" >"$out" 2>sign.log
}

trusted_comment_is() {
  minisign -V -p "$keys/dev.pub" -m "$1" -x "$1.minisig" >verify.log 2>&1 &&
    grep -Fxq "Trusted comment: $2" verify.log
}

# node prints the value at a path of the manifest, or fails.
manifest_value() {
  node -e '
    const value = process.argv[2].split(".").reduce((at, key) => at?.[key], JSON.parse(require("fs").readFileSync(process.argv[1], "utf8")));
    if (value === undefined) process.exit(1);
    process.stdout.write(typeof value === "string" ? value : JSON.stringify(value));
  ' "$1" "$2"
}

setup=zel-connect-0.3.5-windows-x86_64-setup.exe
tarball=zel-connect-0.3.5-linux-x86_64.tar.gz
make_installer 0.3.5 "$setup"
make_tarball 0.3.5

# The Windows installer alone.
check "installer: signed" sign_into windows.json "" "$setup" "$keys/dev.key" "$base/" "Bản sửa lỗi"
check "installer: trusted comment names its version and windows-x86_64" \
  trusted_comment_is "$setup" "zel-connect 0.3.5 windows-x86_64"
check "installer: manifest version" test "$(manifest_value windows.json version)" = 0.3.5
check "installer: manifest notes" test "$(manifest_value windows.json notes)" = "Bản sửa lỗi"
check "installer: only its own platform" test "$(manifest_value windows.json platforms | node -pe 'Object.keys(JSON.parse(require("fs").readFileSync(0))).join()')" = windows-x86_64
check "installer: url" test "$(manifest_value windows.json platforms.windows-x86_64.url)" = "$base/$setup"
check "installer: signature is the .minisig file" \
  test "$(manifest_value windows.json platforms.windows-x86_64.signature)" = "$(base64 -w0 "$setup.minisig")"

# The Linux tarball as before, then joined with the installer into one manifest.
check "tarball: signed" sign_into linux.json "" "$tarball" "$keys/dev.key" "$base"
check "tarball: trusted comment names its version and linux-x86_64" \
  trusted_comment_is "$tarball" "zel-connect 0.3.5 linux-x86_64"
check "both: installer added to the tarball's manifest" \
  sign_into both.json linux.json "$setup" "$keys/dev.key" "$base"
check "both: the tarball's entry kept" \
  test "$(manifest_value both.json platforms.linux-x86_64.url)" = "$base/$tarball"
check "both: the installer's entry added" \
  test "$(manifest_value both.json platforms.windows-x86_64.url)" = "$base/$setup"

# Refusals: nothing signed, nothing printed.
make_installer 0.3.5 zel-connect-0.3.7-windows-x86_64-setup.exe
make_installer 0.3.6 zel-connect-0.3.6-windows-x86_64-setup.exe
cp zel-connect-0.3.6-windows-x86_64-setup.exe zel-connect-0.3.6-windows-x86_64-setup-copy.exe
while IFS='|' read -r what package url manifest reason; do
  rm -f "$package.minisig"
  if sign_into refused.json "$manifest" "$package" "$keys/dev.key" "$url"; then
    check "refused: $what" false
  else
    check "refused: $what (nothing signed or printed)" test ! -e "$package.minisig" -a ! -s refused.json
    check "refused: $what, saying why" grep -Fq -- "$reason" sign.log
  fi
done <<EOF
an installer named for another version than it installs|zel-connect-0.3.7-windows-x86_64-setup.exe|$base||installs version '0.3.5', not the 0.3.7
a name that is no release package|zel-connect-0.3.6-windows-x86_64-setup-copy.exe|$base||not a release package name
a folder served over plain http|$setup|http://media.zel.test/app||must be served over https
a manifest of another version|zel-connect-0.3.6-windows-x86_64-setup.exe|$base|linux.json|announces 0.3.5, not 0.3.6
EOF

checks_done
