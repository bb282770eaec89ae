#pragma once
// What every engine's transport of the bridge does alike: whose parts of a large body are
// whose, the headers every answer carries, and which headers a preflight lets a page send.
// The engine's own request and answer objects stay in the backends.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// Parts belong to the origin and the window that made the call.
std::string part_owner(std::string_view origin, std::string_view window);

// The headers of every answer of the bridge: the calling origin may read it (the gate has
// already run, and a refusal must reach the page as readable text too), it differs by
// origin, and nothing keeps it.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
HeaderList answer_headers(std::string_view origin);

// The answer to a preflight's Access-Control-Request-Headers: of the names asked for, only
// content-type and "x-" headers, in lower case, separated by ", "; empty when none is left.
std::string preflight_allowed_headers(std::string_view requested);

// The header that tells the page script an answer comes in parts (see body_parts.hpp).
inline constexpr std::string_view parts_header = "X-Zel-Parts";

}  // namespace shell
