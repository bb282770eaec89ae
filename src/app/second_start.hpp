#pragma once
// What the running instance does when the application is started again.
#include "shell/facilities/single_instance.hpp"

namespace zel {

// Brings the main window back from the minimised state and gives it the focus; the
// links the later start carried are the deep-link facility's. A hidden window stays
// hidden while a tray host shows our icon (the icon brings it back); with no tray host
// it is shown, since nothing else could. Main thread.
void on_second_start(const shell::AppHandle& app, const shell::HandOver& hand_over);

}  // namespace zel
