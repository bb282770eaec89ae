# Sourced by the tests that run programs under wine: a scratch folder ($work) holding a
# private prefix of its own, so that nothing of the user's wine set-up is read or changed,
# and what ends it.
#   wine_prefix NAME   makes $work (named after NAME) and points wine at $work/prefix
#   wine_prefix_end    ends the prefix's wine processes and removes $work
wine_prefix() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/zel-$1.XXXXXX")
  export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all
  # wine's menu builder would copy Start-menu entries and schemes into the real user's
  # desktop; the tests look for them inside the prefix only. Without the .NET and HTML
  # engines wine asks nothing when it makes the prefix.
  export WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree=d;mshtml=d"
}
wine_prefix_end() {
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
