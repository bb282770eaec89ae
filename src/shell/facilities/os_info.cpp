/*
 * Answers a page's questions about the system from values read once at initialisation, except the
 * locale, which is looked up per call. If that first read fails, initialisation fails before any
 * operation is registered.
 */
#include "shell/facilities/os_info.hpp"

#include "platform/os_info.hpp"
#include "shell/app.hpp"

namespace shell {

Result<void> OsInformation::initialise(AppHandle& app) {
    auto info = platform::os_info();
    if (!info) return base::failure_of(info);
    // Each handler owns its copy of the string, because info is gone once initialise returns while
    // the handlers stay registered.
    auto answer = [](std::string value) {
        return [value = std::move(value)](AppHandle, Invocation, Responder reply) { reply(Reply::success(value)); };
    };
    Bridge& bridge = app.bridge();
    bridge.add_operation("os:arch", answer(info->arch));
    bridge.add_operation("os:exe-extension", answer(info->exe_extension));
    bridge.add_operation("os:family", answer(info->family));
    bridge.add_operation("os:type", answer(info->type));
    bridge.add_operation("os:platform", answer(info->platform));
    bridge.add_operation("os:version", answer(info->version));
    // The locale is read at each call: it is the environment's, not a fact of the build.
    bridge.add_operation("os:locale", [](AppHandle, Invocation, Responder reply) {
        auto tag = platform::user_locale_tag();
        // Without a locale tag the call still succeeds, with null.
        reply(Reply::success(tag ? nlohmann::json(*tag) : nlohmann::json()));
    });
    return {};
}

}  // namespace shell
