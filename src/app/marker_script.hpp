#pragma once
// The script that tells a page it runs inside the desktop application.
#include <string>
#include <string_view>

namespace zel {

// The marker for `platform` and `version`; runs at the start of every top-level document.
std::string marker_script(std::string_view platform, std::string_view version);

}  // namespace zel
