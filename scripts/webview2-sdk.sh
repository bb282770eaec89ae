#!/bin/sh
# Restores the WebView2 SDK (the NuGet package Microsoft.Web.WebView2, at the version that
# packaging/windows/webview2.proj pins) with the .NET SDK's own client, into the cache
# outside the clone, and prints the package's folder. The Windows build's configure step
# runs it (cmake/webview2.cmake); it may be run by hand as well.
#
#   scripts/webview2-sdk.sh            prints e.g. ~/.cache/zel-connect/nuget/packages/microsoft.web.webview2/1.0.2903.40
#
# ZEL_NUGET_DIR names another cache folder. A package already restored there is used as it
# is: NuGet writes .nupkg.metadata last, after it has checked and unpacked the package.
set -eu

fail() {
  printf 'webview2-sdk.sh: %s\n' "$1" >&2
  exit 1
}

root=$(CDPATH='' cd -- "$(dirname -- "$0")/.." && pwd)
project=$root/packaging/windows/webview2.proj
version=$(sed -n 's:.*<ZelWebView2Version>\([0-9.]*\)</ZelWebView2Version>.*:\1:p' "$project")
[ -n "$version" ] || fail "$project pins no version"
cache=${ZEL_NUGET_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/zel-connect/nuget}
package=$cache/packages/microsoft.web.webview2/$version

if [ ! -f "$package/.nupkg.metadata" ]; then
  command -v dotnet >/dev/null 2>&1 ||
    fail "the .NET SDK (dotnet) is not installed; it restores the WebView2 SDK"
  # The restore's own files (the assets file and its kin) go to the cache too, never beside
  # the project in the clone. Nothing is sent anywhere but to the package source.
  DOTNET_CLI_TELEMETRY_OPTOUT=1 DOTNET_NOLOGO=1 DOTNET_SKIP_FIRST_TIME_EXPERIENCE=1 \
    dotnet restore "$project" --packages "$cache/packages" \
      -p:BaseIntermediateOutputPath="$cache/restore/" >&2 ||
    fail "dotnet restore could not restore Microsoft.Web.WebView2 $version"
  [ -f "$package/.nupkg.metadata" ] || fail "dotnet restore left no $package"
fi
printf '%s\n' "$package"
