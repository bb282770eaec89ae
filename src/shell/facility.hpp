#pragma once
// Facilities extend the application (opener, launch at login, single instance, …).
// They are registered in order and initialised in that order when the application is
// built, before the set-up routine runs.
#include "shell/error.hpp"

namespace shell {

class AppHandle;

class Facility {
public:
    virtual ~Facility() = default;
    virtual Result<void> initialise(AppHandle& app) = 0;
};

}  // namespace shell
