#pragma once
#include "shell/app.hpp"

namespace zel {

// Creates the one window, labelled "main", on the built-in start page.
shell::Result<shell::Window*> create_main_window(const shell::AppHandle& app);

}  // namespace zel
