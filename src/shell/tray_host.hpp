#pragma once
// Whether a tray host (a panel showing status icons) currently shows our icon. A window
// hidden while no host is there cannot be brought back through the tray, so the paths
// that would leave it hidden ask this first. The tray registers it as managed state;
// when it is not registered, or holds no function, there is no host.
#include <functional>

namespace shell {

struct TrayHost {
    std::function<bool()> present;
};

}  // namespace shell
