#pragma once
// Downloads from the media host over the public internet: https only, the server's
// certificate checked against the system's trust, no redirects followed, a size and a
// time limit, and a proxy only when the user set one in the usual variables (https_proxy,
// HTTPS_PROXY, no_proxy, NO_PROXY).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.hpp"

namespace zel {

struct FetchLimits {
    std::uint64_t max_bytes;
    std::chrono::seconds time_limit;
};

// The whole body of a 200 answer for `url`, in memory.
base::Result<std::string> fetch_text(const std::string& url, FetchLimits limits);

// The body of a 200 answer for `url`, written into the new file `file` (which must not
// exist; it is left, possibly incomplete, on failure for the caller to remove).
base::Result<void> fetch_to_file(const std::string& url, const std::filesystem::path& file, FetchLimits limits);

}  // namespace zel
