// What stands between a downloaded package and the installation: its minisign signature
// (real signatures made with the minisign tool, in tests/fixtures/update/signed) and the
// unpacking, which takes plain files and folders with harmless names only.
#include <gtest/gtest.h>

#include <archive.h>
#include <archive_entry.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.hpp"
#include "support/test_folder.hpp"
#include "update/minisign.hpp"
#include "update/package.hpp"
#include "update/unpack.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zel;

const fs::path fixtures = fs::path(ZEL_TEST_FIXTURES_DIR) / "update";

// Binary mode returns the bytes exactly as stored. A file that cannot be opened gives an empty
// string, not an error.
std::string read(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The build's form of a key: the base64 text of the whole public-key file.
std::string key_file_base64(const std::string& name) {
    std::string file = read(fixtures / "keys" / (name + ".pub"));
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Three bytes fill the low 24 bits of n, which are read out as four 6-bit indexes: the bytes
    // 77, 97, 110 give 19, 22, 5, 46, which is TWFu. Bytes missing from the last group stay zero
    // in n.
    for (std::size_t i = 0; i < file.size(); i += 3) {
        // char may be signed; without the casts a byte above 127 would be sign-extended and set
        // bits that belong to other bytes.
        unsigned n = static_cast<unsigned char>(file[i]) << 16;
        if (i + 1 < file.size()) n |= static_cast<unsigned char>(file[i + 1]) << 8;
        if (i + 2 < file.size()) n |= static_cast<unsigned char>(file[i + 2]);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        // A last group of one byte ends in two equals signs and one of two bytes in a single one,
        // which keeps the length a multiple of four.
        out += i + 1 < file.size() ? alphabet[(n >> 6) & 63] : '=';
        out += i + 2 < file.size() ? alphabet[n & 63] : '=';
    }
    return out;
}

// One good signature is checked first, then each refused case spoils a single input and keeps the
// others good. The text returned on success, zel-connect 0.3.5, is one that the next test refuses
// for lack of a platform: a valid signature alone does not make a package the right one.
TEST(UpdateSignature, AcceptsOnlyAPrehashedSignatureByTheTrustedKey) {
    auto key = parse_public_key_file_base64(key_file_base64("dev"));
    ASSERT_TRUE(key.has_value()) << key.error().message;
    const fs::path payload = fixtures / "signed" / "payload.bin";

    auto good = verify_file_signature(*key, read(fixtures / "signed" / "dev.minisig"), payload);
    ASSERT_TRUE(good.has_value()) << good.error().message;
    EXPECT_EQ(*good, "zel-connect 0.3.5");

    struct Case {
        const char* name;
        std::string signature;
        fs::path file;
    };
    auto changed = test_support::fresh_test_folder("zel-update-signature-") / "payload.bin";
    std::ofstream(changed) << "update payload!\n";
    // The cut-off case cannot be complete: the two base64 lines of a minisign signature encode 74
    // and 64 bytes, so 100 and 88 characters, and only the first 120 characters of the file are
    // kept.
    const Case refused[] = {
        {"another key", read(fixtures / "signed" / "other.minisig"), payload},
        {"the legacy mode that signs the whole file", read(fixtures / "signed" / "legacy.minisig"), payload},
        {"a trusted comment changed after signing", read(fixtures / "signed" / "comment-changed.minisig"), payload},
        {"a changed file", read(fixtures / "signed" / "dev.minisig"), changed},
        {"no signature at all", "", payload},
        {"a cut-off signature file", read(fixtures / "signed" / "dev.minisig").substr(0, 120), payload},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(verify_file_signature(*key, c.signature, c.file).has_value());
    }
    fs::remove_all(changed.parent_path());
}

// The comment must equal the expected product, version and platform joined by single spaces.
// Versions are matched, not ordered: 0.3.4 is refused just like 0.3.6 when 0.3.5 is expected, so a
// genuine signature on an older package does not pass for the new one.
TEST(UpdateSignature, TheTrustedCommentNamesProductVersionAndPlatform) {
    struct Case {
        const char* name;
        const char* comment;
        bool accepted;
    };
    const Case cases[] = {
        {"this product, version and platform", "zel-connect 0.3.5 linux-x86_64", true},
        {"another version", "zel-connect 0.3.6 linux-x86_64", false},
        {"an older version", "zel-connect 0.3.4 linux-x86_64", false},
        {"another platform", "zel-connect 0.3.5 linux-aarch64", false},
        {"the Windows package", "zel-connect 0.3.5 windows-x86_64", false},
        {"another product", "zel-helper 0.3.5 linux-x86_64", false},
        {"no platform, as older signatures were made", "zel-connect 0.3.5", false},
        {"minisign's default comment", "timestamp:1718000000\tfile:zel-connect-0.3.5-linux-x86_64.tar.gz", false},
        {"a space too many", "zel-connect  0.3.5 linux-x86_64", false},
        {"something after it", "zel-connect 0.3.5 linux-x86_64 extra", false},
        {"nothing", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(check_trusted_comment(c.comment, "zel-connect", "0.3.5", "linux-x86_64").has_value(), c.accepted);
    }
}

// Two forms of a key are read: the base64 of a whole public-key file, and the bare key line from
// inside such a file, without the outer base64.
TEST(UpdateSignature, KeysMustBeMinisignPublicKeys) {
    EXPECT_TRUE(parse_public_key_file_base64(key_file_base64("other")).has_value());
    EXPECT_TRUE(parse_public_key_line("RWScE+d7ONIUtBrFz+cQbI4DjYHAHdHt/coyLKRG9JRPB7X4PPIZdnAB").has_value());
    // These fail for different reasons: nothing to decode, characters outside the alphabet, and
    // valid base64 whose text lacks the key line.
    for (const char* text : {"", "not base64!", "dW50cnVzdGVkIGNvbW1lbnQ6IHgK" /* a comment line only */}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_public_key_file_base64(text).has_value());
    }
}

// One entry of a test archive.
struct Entry {
    std::string name;
    // A hard link has no type of its own here: it is AE_IFREG with link set. The initialisers in
    // the tests name the fields in this order, as C++ requires, so moving one breaks them.
    unsigned type = AE_IFREG;
    std::string data;
    std::string link;  // symbolic or hard link target
    unsigned mode = 0644;
};

// Writes a gzip'd tar archive holding `entries` exactly as given.
void write_archive(const fs::path& file, const std::vector<Entry>& entries) {
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    ASSERT_EQ(archive_write_open_filename(out, file.c_str()), ARCHIVE_OK);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, e.mode);
        if (e.type == AE_IFLNK) archive_entry_set_symlink(entry, e.link.c_str());
        if (e.type == AE_IFREG && !e.link.empty()) archive_entry_set_hardlink(entry, e.link.c_str());
        // The size goes into the tar header ahead of the data, so it has to be set before
        // archive_write_header. Everything but a plain file gets zero because no body follows its
        // header.
        archive_entry_set_size(entry, e.type == AE_IFREG && e.link.empty() ? static_cast<la_int64_t>(e.data.size()) : 0);
        archive_write_header(out, entry);
        if (!e.data.empty() && e.link.empty()) archive_write_data(out, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

// Both 0777 and 04777 come out as 0755: the setuid bit and write access for group and others are
// dropped. The archive also shows that a leading ./ is accepted and that bin, which has no entry
// of its own, is created for the file inside it.
TEST(UpdateUnpack, TakesFilesAndFoldersWithTheirModesCapped) {
    auto root = test_support::fresh_test_folder("zel-update-unpack-");
    write_archive(root / "good.tar.gz", {
                                            {.name = "zel-connect-0.3.5/", .type = AE_IFDIR, .mode = 0777},
                                            {.name = "./zel-connect-0.3.5/VERSION", .data = "0.3.5\n"},
                                            {.name = "zel-connect-0.3.5/bin/zel-connect", .data = "#!", .mode = 04777},
                                        });
    fs::create_directory(root / "out");
    auto done = unpack_package(root / "good.tar.gz", root / "out");
    ASSERT_TRUE(done.has_value()) << done.error().message;
    auto top = root / "out" / "zel-connect-0.3.5";
    EXPECT_EQ(read(top / "VERSION"), "0.3.5\n");
    EXPECT_EQ(fs::status(top).permissions(), fs::perms(0755));
    EXPECT_EQ(fs::status(top / "bin" / "zel-connect").permissions(), fs::perms(0755));
    fs::remove_all(root);
}

// The limit cases go just one past their limit: two entries against 1, 100 bytes against 99, and
// the four parts of a/b/c/d against 3. The other cases run with the default limits.
TEST(UpdateUnpack, RefusesAnythingButSafeFilesAndFolders) {
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        UnpackLimits limits{};
    };
    const Case cases[] = {
        {"absolute name", {{.name = "/etc/evil", .data = "x"}}},
        {"parent folder", {{.name = "a/../../evil", .data = "x"}}},
        {"a bare ..", {{.name = "..", .type = AE_IFDIR}}},
        {"symbolic link", {{.name = "a/link", .type = AE_IFLNK, .link = "/etc/passwd"}}},
        {"hard link", {{.name = "a/file", .data = "x"}, {.name = "a/hard", .link = "a/file"}}},
        {"device", {{.name = "a/dev", .type = AE_IFCHR}}},
        {"pipe", {{.name = "a/fifo", .type = AE_IFIFO}}},
        {"a name given twice", {{.name = "a/file", .data = "x"}, {.name = "a/file", .data = "y"}}},
        {"a file where a folder is", {{.name = "a", .data = "x"}, {.name = "a/b", .data = "y"}}},
        {"too many entries", {{.name = "a", .data = "x"}, {.name = "b", .data = "y"}}, {.max_entries = 1}},
        {"too large unpacked", {{.name = "a", .data = std::string(100, 'x')}}, {.max_bytes = 99}},
        {"too deep", {{.name = "a/b/c/d", .data = "x"}}, {.max_depth = 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto root = test_support::fresh_test_folder("zel-update-refuse-");
        write_archive(root / "bad.tar.gz", c.entries);
        fs::create_directory(root / "out");
        EXPECT_FALSE(unpack_package(root / "bad.tar.gz", root / "out", c.limits).has_value());
        // Nothing was written outside the target, whatever the archive named.
        for (const auto& item : fs::recursive_directory_iterator(root)) {
            auto relative = fs::relative(item.path(), root).string();
            EXPECT_TRUE(relative == "bad.tar.gz" || relative.starts_with("out")) << relative;
            EXPECT_FALSE(item.is_symlink()) << relative;
        }
        fs::remove_all(root);
    }
}

TEST(UpdateUnpack, FilesCountWithTheSizeTheirHeadersDeclare) {
    auto root = test_support::fresh_test_folder("zel-update-declared-");
    // A bomb in small: the header declares more than the limit allows (the data is
    // zeros, which compress to nearly nothing). The header alone refuses it, before the
    // file is even created.
    write_archive(root / "bomb.tar.gz", {{.name = "top/", .type = AE_IFDIR},
                                         {.name = "top/zeros", .data = std::string(2 << 20, '\0')}});
    fs::create_directory(root / "out");
    // 2 << 20 is 2,097,152 bytes, twice the limit of 1 << 20, which is 1,048,576.
    EXPECT_FALSE(unpack_package(root / "bomb.tar.gz", root / "out", {.max_bytes = 1 << 20}).has_value());
    EXPECT_FALSE(fs::exists(root / "out" / "top" / "zeros"));
    fs::remove_all(root);
}

TEST(UpdateUnpack, RefusesADamagedArchive) {
    auto root = test_support::fresh_test_folder("zel-update-damaged-");
    write_archive(root / "good.tar.gz", {{.name = "a", .data = std::string(5000, 'x')}});
    std::string bytes = read(root / "good.tar.gz");
    // The cut copy still begins like a gzip file, so the damage shows only as the stream is read,
    // while the noise is no archive from its first byte.
    std::ofstream(root / "cut.tar.gz", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    std::ofstream(root / "noise.tar.gz", std::ios::binary) << "this is not an archive";
    for (const char* name : {"cut.tar.gz", "noise.tar.gz"}) {
        SCOPED_TRACE(name);
        // The cut archive may leave part of a file behind, so each round starts with an empty out.
        // On the first round there is nothing to remove, which remove_all accepts.
        fs::remove_all(root / "out");
        fs::create_directory(root / "out");
        EXPECT_FALSE(unpack_package(root / name, root / "out").has_value());
    }
    fs::remove_all(root);
}

}  // namespace
