#pragma once
// The opener facility: hands URLs to the desktop's default handler. Only schemes that
// are safe to give a browser or mail/phone client leave the application; a page must
// never be able to start a program by naming a file, share or custom protocol.
#include <memory>
#include <string_view>

#include "shell/facility.hpp"

namespace shell {

// True for http, https, mailto and tel.
bool opener_allows_scheme(std::string_view url);

class Opener : public Facility {
public:
    static std::shared_ptr<Opener> create();  // backend-specific
    Result<void> initialise(AppHandle&) override { return {}; }
    // Refuses other schemes without opening anything.
    virtual Result<void> open_url(std::string_view url) = 0;
};

}  // namespace shell
