#include "helper/curl_global.hpp"

#include <curl/curl.h>

namespace zel {

bool curl_ready() {
    // libcurl's global set-up is not safe to race with the first handles, so it happens
    // once, before the first exchange of the process, under the guard of a function-local
    // static.
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

}  // namespace zel
