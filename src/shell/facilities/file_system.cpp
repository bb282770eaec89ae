#include "shell/facilities/file_system.hpp"

#include "base/url.hpp"
#include "platform/files.hpp"
#include "platform/utf8_path.hpp"
#include "runtime/runtime.hpp"
#include "shell/app.hpp"

namespace shell {

void FileSystem::allow(const std::filesystem::path& chosen) {
    if (!chosen.is_absolute()) return;
    std::lock_guard lock(mutex_);
    scope_.insert(chosen.lexically_normal());
}

Result<std::filesystem::path> FileSystem::writable(std::string_view requested) const {
    if (requested.empty()) return fail("no file named");
    if (requested.find('\0') != std::string_view::npos) return fail("invalid path: it holds a NUL character");
    std::filesystem::path path = platform::path_from_utf8(requested);
    if (!path.is_absolute()) return fail("not allowed to write " + std::string(requested) + ": the path is not absolute");
    path = path.lexically_normal();
    {
        std::lock_guard lock(mutex_);
        if (!scope_.contains(path))
            return fail("not allowed to write " + platform::path_to_utf8(path) + ": it was not chosen in a save dialog");
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(path.parent_path(), ec))
        return fail("cannot write " + platform::path_to_utf8(path) + ": its folder does not exist");
    // Opening without following a link at the last component is what keeps the write
    // on the chosen file; this earlier look only gives the clearer message.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return fail("refusing to write through the symbolic link " + platform::path_to_utf8(path));
    return path;
}

Result<void> FileSystem::initialise(AppHandle& app) {
    // The bridge and the facilities live and end together with the application, so
    // the handler may hold the facility itself.
    app.bridge().add_operation(
        "fs:write-file",
        [this](AppHandle handle, Invocation call, Responder reply) {
            // The page's script percent-encodes the path so that any file name travels
            // in a header.
            auto header = call.headers.find("x-path");
            if (header == call.headers.end()) return reply(Reply::failure("missing header `x-path`"));
            auto requested = base::percent_decode(header->second);
            if (!requested) return reply(Reply::failure("invalid header `x-path`: bad percent escape"));
            auto path = writable(*requested);
            if (!path) return reply(Reply::failure(path.error().message));
            // Writing may take a while (the body can be large); it happens away from
            // the main thread. The job holds no application handle, only what it writes.
            handle.runtime().blocking_pool().post(
                [path = std::move(*path), bytes = std::move(call.body), reply = std::move(reply)]() mutable {
                    auto written = platform::overwrite_file(path, bytes);
                    reply(written ? Reply::success(nullptr) : Reply::failure(written.error().message));
                });
        },
        /*raw_body=*/true);
    app.bridge().add_refused_operation("fs:read-file");
    return {};
}

}  // namespace shell
