#!/bin/sh
# Adds ZEL Connect, as unpacked in this folder, to the desktop of the user who runs it: the
# desktop entry (its Exec naming the program in this folder, so zel: links open here too)
# and the icons go into ~/.local/share. Run it again after moving the folder.
#   ./install.sh
set -eu

here=$(CDPATH='' cd -- "$(dirname -- "$0")" && pwd)
data=${XDG_DATA_HOME:-$HOME/.local/share}
id=com.kestrovane.connect
program=$here/bin/zel-connect

case $program in
  *'
'*) echo "install.sh: the folder's path holds a line break, which a desktop entry cannot name" >&2; exit 1 ;;
esac
[ -x "$program" ] || { echo "install.sh: $program is missing" >&2; exit 1; }

# The program as one Exec argument: always quoted, with the characters the format
# reserves inside quotes escaped, '%' doubled, and the whole value escaped once more as a
# key-file string.
quoted=$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')

mkdir -p "$data/applications" "$data/icons"
cp -R "$here/share/icons/hicolor" "$data/icons/"
entry=$data/applications/$id.desktop
tmp=$entry.tmp.$$
sed -e "s|^Exec=.*|Exec=\"$(printf '%s' "$quoted" | sed -e 's/[|&]/\\&/g')\" %u|" \
  "$here/share/applications/$id.desktop" >"$tmp"
mv -f "$tmp" "$entry"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "ZEL Connect $(cat "$here/VERSION") added to the desktop: $entry"
