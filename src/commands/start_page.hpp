#pragma once
// What start_url answers with. The commands know nothing of how the application decides
// where its window starts, so the application hands them that decision as managed state.
#include <string>

#include "shell/app.hpp"

namespace zel {

struct StartPage {
    // The address the start page goes to. Never fails.
    std::string (*address)(const shell::AppHandle& app) = nullptr;
};

}  // namespace zel
