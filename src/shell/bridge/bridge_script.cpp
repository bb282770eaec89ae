// The bridge's scripts, bridge_world.js and bridge_page.js, compiled into the executable
// (see tools/embed.cpp) and completed with this process's scheme origin and seal.
#include "shell/bridge/bridge.hpp"

#include <span>
#include <string>

#include "shell/bridge/body_parts.hpp"
#include "shell/embedded.hpp"

std::span<const shell::EmbeddedFile> zel_bridge_scripts();

namespace shell {
namespace {

std::string script(std::string_view path) {
    // Both files are embedded by the build; a missing one is a broken build, not a runtime case.
    auto page = load_page(zel_bridge_scripts(), path);
    return page ? std::move(page->body) : std::string();
}

void fill(std::string& text, std::string_view mark, std::string_view value) {
    if (auto at = text.find(mark); at != std::string::npos) text.replace(at, mark.size(), value);
}

}  // namespace

BridgeScripts bridge_scripts(std::string_view scheme_origin, std::string_view seal) {
    BridgeScripts out{script("/bridge_world.js"), script("/bridge_page.js")};
    fill(out.world, "@PART@", std::to_string(body_part_size));
    fill(out.world, "@ORIGIN@", scheme_origin);
    fill(out.world, "@SEAL@", seal);
    return out;
}

}  // namespace shell
