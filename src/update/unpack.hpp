#pragma once
// Unpacking a downloaded package: a gzip-compressed tar archive, of which only plain
// files and folders with harmless names are taken.
#include <cstdint>
#include <filesystem>

#include "base/result.hpp"

namespace zel {

struct UnpackLimits {
    // All files together, unpacked, each by the size its header declares (so the gaps of
    // a sparse file count too); checked at each header, before any data is written.
    std::uint64_t max_bytes = std::uint64_t(2) << 30;
    std::uint64_t max_entries = 20000;
    std::size_t max_depth = 64;                         // names in one entry's path
};

// Unpacks `archive` into the existing, empty folder `target`, which must be private to
// this user (so nothing but this function puts anything there). Every entry must be a
// regular file or a folder whose name is relative, free of "." and ".." parts and at most
// `max_depth` names deep; links (hard or symbolic), devices, pipes and anything else
// refuse the whole archive, as do a name given twice and a passed limit. Files keep at
// most mode 0755 and are always readable and writable by the owner; folders get 0755.
// On failure part of the archive may be in `target`; the caller throws it away.
base::Result<void> unpack_package(const std::filesystem::path& archive, const std::filesystem::path& target,
                                  UnpackLimits limits = {});

}  // namespace zel
