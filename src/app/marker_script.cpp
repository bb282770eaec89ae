/*
 * Builds the script by joining text; both values land unescaped inside single-quoted JavaScript
 * strings, so they must hold no quote, backslash or line break.
 */
#include "app/marker_script.hpp"

namespace zel {

std::string marker_script(std::string_view platform, std::string_view version) {
    std::string script;
    script += "(function () {\n";
    // A second run in the same document keeps the first marker.
    script += "  if (window.__ZEL_APP__) return;\n";
    script += "  var p = '";
    script += platform;
    script += "', desk = p === 'macos' || p === 'windows' || p === 'linux';\n";
    script += "  window.__ZEL_APP__ = { version: '";
    script += version;
    script += "', platform: p, desktop: desk, mobile: !desk };\n";
    script += "  function mark() {\n";
    script += "    var c = document.documentElement.classList;\n";
    script += "    c.add('is-app', 'is-' + p, desk ? 'is-desktop' : 'is-mobile');\n";
    script += "  }\n";
    // The script may run before the root element exists; marking then waits for DOMContentLoaded.
    script += "  if (document.documentElement) mark(); else document.addEventListener('DOMContentLoaded', mark);\n";
    script += "})();";
    return script;
}

}  // namespace zel
