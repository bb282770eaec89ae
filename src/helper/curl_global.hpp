#pragma once
// The HTTP client's process-wide set-up, shared by every part of the helper that talks
// HTTP to it.

namespace zel {

// Sets the HTTP client up once per process, before its first use; true when that
// succeeded. Safe to call from any thread, any number of times.
bool curl_ready();

}  // namespace zel
