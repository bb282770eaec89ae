#pragma once
// The file-system facility: what a page may write, and writing it. The scope is the
// set of files a person chose in a save dialog during this run; nothing else is ever
// written, and nothing is read.
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "shell/facility.hpp"

namespace shell {

class FileSystem : public Facility {
public:
    static std::shared_ptr<FileSystem> create() { return std::make_shared<FileSystem>(); }
    // Registers fs:write-file, and fs:read-file as an operation no page is let
    // through to.
    Result<void> initialise(AppHandle& app) override;

    // Adds a file chosen in a save dialog to the scope. Safe from any thread.
    void allow(const std::filesystem::path& chosen);

    // The path to write for a page's request: `requested` after lexical normalisation,
    // when that is exactly a file in the scope, its folder exists and it is not a
    // symbolic link. Safe from any thread.
    Result<std::filesystem::path> writable(std::string_view requested) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> scope_;
};

}  // namespace shell
