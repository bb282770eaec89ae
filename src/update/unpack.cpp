#include "update/unpack.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/utf8_path.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

using Reader = std::unique_ptr<archive, decltype(&archive_read_free)>;

// The parts of an entry's name, or nothing when the name is not a safe relative one. A
// leading "./" and a trailing "/" are how tar writes names and are allowed.
std::optional<std::vector<std::string>> safe_parts(const char* raw) {
    if (!raw) return std::nullopt;
    std::string_view name(raw);
    if (name.starts_with("./")) name.remove_prefix(2);
    if (name.ends_with('/')) name.remove_suffix(1);
    if (name.empty() || name.starts_with('/')) return std::nullopt;
    std::vector<std::string> parts;
    for (;;) {
        auto slash = name.find('/');
        auto part = name.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        parts.emplace_back(part);
        if (slash == std::string_view::npos) return parts;
        name.remove_prefix(slash + 1);
    }
}

base::Result<void> make_folders(const fs::path& target, const std::vector<std::string>& parts, std::size_t count) {
    fs::path folder = target;
    for (std::size_t i = 0; i < count; ++i) {
        folder /= parts[i];
        std::error_code ec;
        auto status = fs::symlink_status(folder, ec);
        if (fs::is_directory(status)) continue;
        if (fs::exists(status)) return base::fail("the package names " + platform::path_to_utf8(folder.filename()) + " twice");
        if (!fs::create_directory(folder, ec) || ec) return base::fail("cannot create a folder: " + ec.message());
        fs::permissions(folder, fs::perms(0755), ec);
        if (ec) return base::fail("cannot set a folder's permissions: " + ec.message());
    }
    return {};
}

// Writes one entry's data. `size` is the size its header declares, already counted
// against the limit; data beyond it refuses the package, so the count holds.
base::Result<void> write_file(archive* reader, const fs::path& file, unsigned mode, std::uint64_t size_declared) {
    // noreplace: a name that is already there (given twice) refuses the package instead
    // of being written over.
    std::ofstream out(file, std::ios::binary | std::ios::out | std::ios::noreplace);
    if (!out) return base::fail("the package names " + platform::path_to_utf8(file.filename()) + " twice, or it cannot be written");
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    for (;;) {
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return base::fail(std::string("the package is damaged: ") + archive_error_string(reader));
        if (offset < 0 || std::uint64_t(offset) > size_declared || size > size_declared - std::uint64_t(offset))
            return base::fail("the package holds a file larger than its header says");
        // Sparse files arrive with gaps between blocks; the gaps stay holes in the file.
        auto at = static_cast<std::streamoff>(offset);
        if (out.tellp() != at) out.seekp(at);
        out.write(static_cast<const char*>(block), static_cast<std::streamsize>(size));
        if (!out) return base::fail("cannot write " + platform::path_to_utf8(file.filename()));
    }
    out.close();
    if (!out) return base::fail("cannot write " + platform::path_to_utf8(file.filename()));
    std::error_code ec;
    // A sparse file may end in a gap, which no block reaches.
    if (fs::file_size(file, ec) < size_declared && !ec) fs::resize_file(file, size_declared, ec);
    if (ec) return base::fail("cannot write " + platform::path_to_utf8(file.filename()) + ": " + ec.message());
    fs::permissions(file, fs::perms((mode & 0755) | 0600), ec);
    if (ec) return base::fail("cannot set a file's permissions: " + ec.message());
    return {};
}

}  // namespace

base::Result<void> unpack_package(const fs::path& archive_path, const fs::path& target, UnpackLimits limits) {
    Reader reader(archive_read_new(), archive_read_free);
    if (!reader) return base::fail("cannot read archives");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
        return base::fail(std::string("the package cannot be opened: ") + archive_error_string(reader.get()));

    std::uint64_t entries = 0, total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK)
            return base::fail(std::string("the package is damaged: ") + archive_error_string(reader.get()));
        if (++entries > limits.max_entries) return base::fail("the package has too many entries");

        auto parts = safe_parts(archive_entry_pathname(entry));
        if (!parts) return base::fail("the package holds an entry with an unsafe name");
        if (parts->size() > limits.max_depth) return base::fail("the package holds an entry nested too deep");
        auto type = archive_entry_filetype(entry);
        bool folder = type == AE_IFDIR;
        if ((type != AE_IFREG && !folder) || archive_entry_hardlink(entry) || archive_entry_symlink(entry))
            return base::fail("the package holds an entry that is neither a file nor a folder");

        if (folder) {
            ZEL_TRY(make_folders(target, *parts, parts->size()));
            continue;
        }
        ZEL_TRY(make_folders(target, *parts, parts->size() - 1));
        fs::path file = target;
        for (const auto& part : *parts) file /= part;
        // Every file counts with the size its header declares, gaps of a sparse file
        // included, before a byte of it is written: a package too large unpacked (a
        // bomb of zeros, say) is refused at the first header that passes the limit.
        auto declared = archive_entry_size(entry);
        if (!archive_entry_size_is_set(entry) || declared < 0) return base::fail("the package holds a file of no size");
        total += std::uint64_t(declared);
        if (total > limits.max_bytes) return base::fail("the package is too large when unpacked");
        ZEL_TRY(write_file(reader.get(), file, archive_entry_perm(entry), std::uint64_t(declared)));
    }
    return {};
}

}  // namespace zel
