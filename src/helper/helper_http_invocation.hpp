#pragma once
// Reading a helper_http invocation: the page's "x-zelh-*" headers and payload become the
// request model the forwarding step takes. This runs on the task runtime and touches no
// network.
#include <cstddef>
#include <map>
#include <string>

#include "helper/http_message.hpp"
#include "shell/error.hpp"

namespace zel::forwarding {

// Limits that keep absurd input from growing the request model without bound.
inline constexpr std::size_t max_header_fields = 32768;
inline constexpr std::size_t max_header_name_length = 65535;

// Reads the invocation headers (names in any case) and the body into a request model,
// or fails with the text the page receives.
shell::Result<HttpRequest> read_invocation(const std::map<std::string, std::string>& headers, std::string body);

// The request body for a payload: bytes pass unchanged; a JSON payload goes as its
// compact text with members in byte order, and JSON null as no body at all.
std::string payload_body(bool json, std::string payload);

}  // namespace zel::forwarding
