#!/usr/bin/env bash
# Installs every package the build, the application and the tests need on Debian 12.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  # build
  build-essential cmake pkg-config ccache
  # window shell and desktop integration
  libgtk-4-dev libwebkitgtk-6.0-dev
  # the icon theme's images, rendered from icons/zel-connect.svg at build time
  librsvg2-bin
  # platform services
  libsecret-1-dev libpolkit-gobject-1-dev libcurl4-openssl-dev
  # libraries
  nlohmann-json3-dev libasio-dev libsodium-dev libarchive-dev zlib1g-dev
  # tests and benchmarks: real display, bus, keyring, signatures, Node.js
  googletest libgtest-dev libbenchmark-dev xvfb xauth dbus dbus-x11 gnome-keyring minisign
  # the presence check and the device login against the real services: a polkit daemon on
  # a private system bus, a test authentication agent (Python with GObject introspection),
  # and the command-line client of the secret store to read back what was stored
  polkitd python3-gi gir1.2-polkit-1.0 libsecret-tools
  iproute2 util-linux openssl curl xdotool x11-utils imagemagick time
  # the tray's desktop in the end-to-end tests: a window manager, a registry of status
  # icons, and a notification area that draws them and their menus
  openbox wmctrl haskell-status-notifier-item-utils haskell-gtk-sni-tray-utils
  # the desktop's checker for desktop entries, its launchers (GLib's, and xdg-open in the
  # mode it has without a desktop environment), and the manual page's formatter
  desktop-file-utils libglib2.0-bin xdg-utils groff-base
  # packages: dpkg-shlibdeps for the .deb's dependencies, lintian and the AppStream checker
  dpkg-dev fakeroot lintian appstream
  # fuzzing: clang with libFuzzer, and a standard library that has std::expected for it
  clang-16 libc++-16-dev libc++abi-16-dev libclang-rt-16-dev
  # the Windows build: the cross compiler (posix threads), Debian's Windows zlib, wine to
  # run its tests, the installer's compiler, and what scripts/windows-deps.sh needs besides
  # dpkg-dev to build curl and libsodium from Debian's source packages
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine nsis
  autoconf automake libtool patch
)
# Node.js may come from Debian or from another apt source already set up on the
# machine; only ask for Debian's when no node is installed at all.
command -v node >/dev/null 2>&1 || packages+=(nodejs)
# npm installs TypeScript for the check of the page declarations (tests/types); Debian's
# nodejs does not bring it, other Node.js builds usually do.
command -v npm >/dev/null 2>&1 || packages+=(npm)

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
