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

# The program in Exec, quoted and escaped as desktop entries require. A path that holds none
# of the characters the format reserves goes in as it is, which every launcher takes,
# xdg-open without a desktop environment included (it reads the first word literally).
# Any other path goes in double quotes, with '"', '`', '$' and '\' escaped inside them.
# '%' is doubled, since a single one starts a field code; but GLib looks for the program
# under the first word before it undoes that, so a path with '%' is handed to sh as an
# argument (never as part of its script), and sh starts it. Last, the whole value is
# escaped once more as a key-file string ('\', tab, carriage return). The path only ever
# passes through sed as input, never as a replacement.
tab=$(printf '\t')
cr=$(printf '\r')
quoted=\"$(printf '%s' "$program" | sed -e 's/[\\"`$]/\\&/g')\"
case $program in
  *%*) words='/bin/sh -c "exec \"\$0\" \"\$@\"" '$quoted ;;
  *) if printf '%s' "$program" | grep -q "[ $tab$cr\"'\\><~|&;\$*?#()\`]"; then words=$quoted; else words=$program; fi ;;
esac
value=$(printf '%s' "$words" | sed -e 's/%/%%/g' -e 's/\\/\\\\/g' -e "s/$tab/\\\\t/g" -e "s/$cr/\\\\r/g")

mkdir -p "$data/applications" "$data/icons"
cp -R "$here/share/icons/hicolor" "$data/icons/"
entry=$data/applications/$id.desktop
tmp=$entry.tmp.$$
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    Exec=*) printf 'Exec=%s %%u\n' "$value" ;;
    *) printf '%s\n' "$line" ;;
  esac
done <"$here/share/applications/$id.desktop" >"$tmp"
mv -f "$tmp" "$entry"
command -v update-desktop-database >/dev/null 2>&1 && update-desktop-database -q "$data/applications" || true
command -v gtk-update-icon-cache >/dev/null 2>&1 && gtk-update-icon-cache -q -t "$data/icons/hicolor" || true
echo "ZEL Connect $(cat "$here/VERSION") added to the desktop: $entry"
