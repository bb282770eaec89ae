#pragma once
// One libcurl transfer driven by the task runtime's event loop instead of a thread of its
// own: libcurl's multi interface tells which socket to watch and when its timer is due,
// and the runtime's reactor does the watching. While a transfer waits for the helper, it
// holds no thread, so any number of slow exchanges leave the blocking pool to other work.
#include <asio/awaitable.hpp>
#include <curl/curl.h>

namespace zel {

// Performs the transfer set up on `easy` and completes with its result, as
// curl_easy_perform would, but without blocking the calling thread. The transfer's
// callbacks (header, body, peer check) run on the awaiting coroutine's executor, one at
// a time. `easy` and what its callbacks use must stay alive until this completes.
asio::awaitable<CURLcode> perform_transfer(CURL* easy);

}  // namespace zel
