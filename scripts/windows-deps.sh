#!/usr/bin/env bash
# Cross-builds the libraries the Windows build links, for x86_64-w64-mingw32, from
# Debian's own source packages, and prints the folder that holds them (a prefix with
# include/, lib/ and lib/pkgconfig/ for -DZEL_WINDOWS_DEPS=…):
#   scripts/windows-deps.sh
# - libcurl, static, with Schannel (the system's TLS; no OpenSSL), HTTP and HTTPS only,
#   and no CA file or folder of the build machine built in: on Windows the system's
#   certificate store decides.
# - libsodium, static.
# - GoogleTest, from Debian's googletest package (/usr/src/googletest).
# - Debian's Asio and nlohmann-json headers, copied in so the prefix is all the Windows
#   build looks at. zlib is Debian's own Windows build (libz-mingw-w64-dev).
# Nothing is downloaded but Debian's source packages, through apt from the machine's own
# Debian mirror (a deb-src entry beside its debian.sources is added when there is none).
#
# The result is kept outside the clone, in ~/.cache/zel-connect/windows-deps/<key>, where
# the key is made of the source packages' versions, the compiler's version, this script's
# own contents and the toolchain file GoogleTest is built with: a change of any of them
# builds a new folder, and a folder that is there is used as it is.
# ~/.cache/zel-connect/windows-deps/current points at the last one made or used, which the
# Windows build finds by default. Every core this script may run on is used (nproc;
# ZEL_JOBS sets another number).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
host=x86_64-w64-mingw32
jobs=${ZEL_JOBS:-$(nproc)}
cache=${XDG_CACHE_HOME:-$HOME/.cache}/zel-connect/windows-deps
log() { echo "windows-deps: $*" >&2; }
# Runs a step of the build with its output in a log of its own, shown only when it fails.
step() {
  local name=$1
  shift
  if ! "$@" >"$work/$name.log" 2>&1; then
    tail -n 60 "$work/$name.log" >&2
    log "$name failed"
    exit 1
  fi
}

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

# The source entry mirrors the machine's Debian entries (same mirrors, suites and keys), in
# a file of its own, so the machine's own list stays as it was.
src_list=/etc/apt/sources.list.d/zel-connect-deb-src.sources
ensure_sources() {
  local known
  known=$(apt-cache showsrc curl 2>/dev/null || true)
  if grep -q '^Package: curl$' <<<"$known"; then
    return
  fi
  local debian=/etc/apt/sources.list.d/debian.sources
  [ -f "$debian" ] || { log "no $debian to take Debian's mirror from; add a deb-src entry for bookworm"; exit 1; }
  log "adding $src_list (deb-src for Debian's own mirrors)"
  sed 's/^Types: deb$/Types: deb-src/' "$debian" | "${sudo[@]}" tee "$src_list" >/dev/null
  "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=900
}

# The version apt-get source fetches for a source package: the newest its lists hold.
source_version() {
  apt-get source --print-uris -qq "$1" | sed -n "s/.* $1_\([^ ]*\)\.dsc .*/\1/p" | head -n1
}
package_version() { dpkg-query -W -f='${Version}' "$1"; }

ensure_sources
curl_version=$(source_version curl)
sodium_version=$(source_version libsodium)
[ -n "$curl_version" ] && [ -n "$sodium_version" ] || { log "apt has no source of curl or libsodium"; exit 1; }
gtest_version=$(package_version googletest)
key_text="curl $curl_version
libsodium $sodium_version
googletest $gtest_version
libasio-dev $(package_version libasio-dev)
nlohmann-json3-dev $(package_version nlohmann-json3-dev)
libz-mingw-w64-dev $(package_version libz-mingw-w64-dev)
compiler $($host-g++-posix --version | head -n1)
script $(sha256sum "$0" | cut -c1-64)
toolchain $(sha256sum "$here/cmake/mingw-w64-x86_64.cmake" | cut -c1-64)"
key=$(printf '%s\n' "$key_text" | sha256sum | cut -c1-16)
prefix=$cache/$key

mkdir -p "$cache"
# One build at a time per machine user; a second run waits and then finds the result.
exec 8>"$cache/.lock"
flock 8
if [ -f "$prefix/.complete" ]; then
  ln -sfn "$key" "$cache/current"
  echo "$prefix"
  exit 0
fi

log "building into $prefix ($jobs jobs)"
work=$(mktemp -d "$cache/.build-$key.XXXXXX")
trap 'rm -rf "$work"' EXIT
stage=$work/prefix
mkdir -p "$stage/include" "$stage/lib/pkgconfig" "$stage/share/cmake"

# Headers only.
cp -a /usr/include/asio /usr/include/asio.hpp "$stage/include/"
cp -a /usr/include/nlohmann "$stage/include/"
cp -a /usr/share/cmake/nlohmann_json "$stage/share/cmake/"

cd "$work"
log "fetching the sources of curl $curl_version and libsodium $sodium_version"
step fetch apt-get source -qq "curl=$curl_version" "libsodium=$sodium_version"

# libsodium: Debian's source has no configure script; Debian's own build makes it with
# autoreconf, and so does this.
build_sodium() {
  cd "$work"/libsodium-*/
  autoreconf -fi
  ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
    --disable-dependency-tracking
  make -j"$jobs"
  make install
}
step libsodium build_sodium
log "libsodium done"

# curl: Debian's last two patches turn the source into the GnuTLS and NSS flavours; Debian's
# own build takes them off again for the plain flavour, and so does this (newest first).
build_curl() {
  cd "$work"/curl-*/
  local p
  for p in $(grep -v '^#' debian/patches/series | sed '/^$/d' | tail -n2 | tac); do
    patch -R -p1 <"debian/patches/$p"
  done
  ./buildconf
  ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
    --disable-dependency-tracking --with-schannel --without-openssl --without-gnutls \
    --without-ca-bundle --without-ca-path --without-ca-fallback \
    --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
    --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
    --disable-gopher --disable-mqtt --disable-manual --disable-docs \
    --without-zlib --without-brotli --without-zstd --without-libidn2 --without-libpsl \
    --without-nghttp2 --without-librtmp --without-libssh2 --without-libgsasl
  # The library alone: the command-line tool and the manual are not needed.
  make -j"$jobs" -C lib
  make -C lib install
  make -C include install
  make install-pkgconfigDATA
}
step curl build_curl
log "curl done"

# GoogleTest with the project's own toolchain file.
build_gtest() {
  cmake -S /usr/src/googletest -B "$work/gtest-build" -DCMAKE_TOOLCHAIN_FILE="$here/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$stage" -DBUILD_GMOCK=ON
  cmake --build "$work/gtest-build" -j"$jobs"
  cmake --install "$work/gtest-build"
}
step googletest build_gtest
log "googletest done"

# The libraries were installed into a folder of the build; their pkg-config files name the
# folder they end up in, and libtool's archives, which nothing here reads, are left out.
sed -i "s|$stage|$prefix|g" "$stage"/lib/pkgconfig/*.pc
rm -f "$stage"/lib/*.la

printf '%s\n' "$key_text" >"$stage/.key"
touch "$stage/.complete"
rm -rf "$prefix"
mv "$stage" "$prefix"
ln -sfn "$key" "$cache/current"
echo "$prefix"
