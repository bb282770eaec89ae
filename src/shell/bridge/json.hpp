#pragma once
// JSON reading and writing as the application does it everywhere: compact text, object
// members in byte order, and no exceptions.
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "shell/error.hpp"

namespace shell {

// Compact JSON text with object members in byte order; fails (instead of throwing) on
// text that is not valid UTF-8.
Result<std::string> to_json_text(const nlohmann::json& value);

// Parses a JSON text without exceptions. Refuses texts nested deeper than `max_depth`
// before parsing, so hostile input cannot exhaust the stack.
Result<nlohmann::json> parse_json(std::string_view text, std::size_t max_depth = 256);

}  // namespace shell
