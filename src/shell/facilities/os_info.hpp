#pragma once
// The operating-system information facility: what a page may learn about the system
// (architecture, executable extension, family, locale, type, platform and version).
#include <memory>

#include "shell/facility.hpp"

namespace shell {

class OsInformation : public Facility {
public:
    static std::shared_ptr<OsInformation> create() { return std::make_shared<OsInformation>(); }
    // Asks the system once and registers os:arch, os:exe-extension, os:family,
    // os:locale, os:type, os:platform and os:version.
    Result<void> initialise(AppHandle& app) override;
};

}  // namespace shell
