#!/usr/bin/env bash
# The Windows update path under wine (test wine.update_path): signs the stand-in installer
# with the real minisign tool as a release would be signed, once right and once in each
# way that must be refused, serves the files over https on loopback, and runs the test
# program (update_path_test.cpp), which hands each offer to the update path.
# Arguments: the wine runner, the test program, the stand-in installer, the keys' folder.
set -euo pipefail
runner=$1 program=$2 standin=$3 keys=$4
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server=
cleanup() {
  [[ -n $server ]] && kill "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
served=$work/served
mkdir -p "$served"

sign() {  # key, file, trusted comment, signature file
  minisign -S -s "$keys/$1.key" -m "$2" -x "$4" -t "$3" >/dev/null </dev/null
}
cp "$standin" "$served/setup.exe"
sign dev "$served/setup.exe" "zel-connect 9.9.9 windows-x86_64" "$served/right.minisig"
sign other "$served/setup.exe" "zel-connect 9.9.9 windows-x86_64" "$served/other-key.minisig"
sign dev "$served/setup.exe" "zel-connect 0.0.1 windows-x86_64" "$served/older.minisig"
sign dev "$served/setup.exe" "zel-connect 9.9.8 windows-x86_64" "$served/other-version.minisig"
sign dev "$served/setup.exe" "zel-connect 9.9.9 linux-x86_64" "$served/linux.minisig"
# The same program with one byte more: the signature made for setup.exe does not hold.
cp "$served/setup.exe" "$served/changed.exe"
printf 'x' >>"$served/changed.exe"

# A certificate for 127.0.0.1 made for this run only.
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" >/dev/null 2>&1
node "$here/update_server.mjs" "$served" "$work/key.pem" "$work/cert.pem" >"$work/port" &
server=$!
for _ in $(seq 100); do [[ -s $work/port ]] && break; sleep 0.1; done
[[ -s $work/port ]] || { echo "the download server did not start" >&2; exit 1; }

ZEL_TEST_UPDATE_SERVED="Z:$served" ZEL_TEST_UPDATE_URL="https://127.0.0.1:$(cat "$work/port")" \
  ZEL_TEST_UPDATE_KEYS="Z:$keys" ZEL_TEST_INSTALLER_RECORD="Z:$work/record.txt" "$runner" "$program"
