/*
 * Parses minisign keys and checks a signature file against a file on disk, with libsodium doing
 * the cryptography. Each public function makes sure the library has started, then decodes base64
 * strictly and checks exact sizes before reading fields at fixed offsets. Verification hashes the
 * file in pieces, checks the signature over that hash, then the one over the trusted comment, and
 * hands out the comment only when both hold.
 */
#include "update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <vector>

#include "platform/utf8_path.hpp"

namespace zel {
namespace {

constexpr std::size_t signature_size = crypto_sign_BYTES;  // 64

// The outcome is kept for the life of the process, so a failed start is not tried again.
bool sodium_ready() {
    // sodium_init may be called from several threads and more than once; it returns 1
    // when it had already run.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text) {
    // Four characters give three bytes, and the extra 3 leaves room for an incomplete last group:
    // a key line of 56 characters gets 45 bytes of room and decodes to 42.
    std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    const char* end = nullptr;
    // No characters are skipped, so a space or line end stops the decoding. Because `end` is
    // passed, the library still reports success then; comparing it with the end of the text is
    // what refuses trailing characters.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// The lines of a text, each without its line end ("\n" or "\r\n"); a final line end does
// not start another line.
std::vector<std::string_view> lines_of(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b":
    // blank lines in the middle count.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    }
    return lines;
}

base::Result<std::array<std::uint8_t, crypto_generichash_BYTES_MAX>> hash_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return base::fail("cannot open " + platform::path_to_utf8(path));
    crypto_generichash_state state;
    crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
    std::vector<char> buffer(1 << 16);
    // The last read usually comes up short and ends the loop, yet its bytes still count, hence
    // gcount rather than the stream's state. An empty file is hashed as empty input.
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        auto n = in.gcount();
        if (n > 0)
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(buffer.data()),
                                      static_cast<unsigned long long>(n));
    }
    // Reaching the end of the file sets eof and fail but not bad, so this catches only real read
    // errors, which would otherwise give the hash of a truncated file.
    if (in.bad()) return base::fail("cannot read " + platform::path_to_utf8(path));
    std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash_final(&state, digest.data(), digest.size());
    return digest;
}

}  // namespace

base::Result<MinisignKey> parse_public_key_line(std::string_view line) {
    if (!sodium_ready()) return base::fail("the signature library cannot start");
    auto bytes = decode_base64(line);
    // The 42 bytes are the tag "Ed" at 0, the key id at 2 and the key at 10. The size is tested
    // before any byte is read.
    if (!bytes || bytes->size() != 2 + 8 + 32 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd')
        return base::fail("not a minisign Ed25519 public key");
    MinisignKey key;
    std::copy_n(bytes->begin() + 2, 8, key.id.begin());
    std::copy_n(bytes->begin() + 10, 32, key.key.begin());
    return key;
}

base::Result<MinisignKey> parse_public_key_file_base64(std::string_view text) {
    if (!sodium_ready()) return base::fail("the signature library cannot start");
    auto file = decode_base64(text);
    if (!file) return base::fail("the public key is not base64");
    std::string_view content(reinterpret_cast<const char*>(file->data()), file->size());
    // There are two layers of base64: the outer one held the whole file, the key line is the inner
    // one. The first line that is neither blank nor a comment decides the result; later lines are
    // not looked at.
    for (auto line : lines_of(content)) {
        if (line.empty() || line.starts_with("untrusted comment:")) continue;
        return parse_public_key_line(line);
    }
    return base::fail("the public key file holds no key line");
}

base::Result<std::string> decode_base64_text(std::string_view text) {
    if (!sodium_ready()) return base::fail("the signature library cannot start");
    auto bytes = decode_base64(text);
    if (!bytes) return base::fail("not base64");
    return std::string(bytes->begin(), bytes->end());
}

base::Result<std::string> verify_file_signature(const MinisignKey& key, std::string_view signature_file,
                                                const std::filesystem::path& path) {
    if (!sodium_ready()) return base::fail("the signature library cannot start");
    auto lines = lines_of(signature_file);
    // The untrusted comment is only recognised by its prefix; neither signature covers its text.
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment: "))
        return base::fail("not a minisign signature file");
    auto signature = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    if (!signature || signature->size() != 2 + 8 + signature_size || !global || global->size() != signature_size)
        return base::fail("the signature file is damaged");
    // A capital D marks a signature over the file's hash, while the key's own tag has a small d.
    if ((*signature)[0] != 'E' || (*signature)[1] != 'D')
        return base::fail("the signature is not of the prehashed kind");
    // The id is compared before the file is hashed, so a wrong key is reported without reading a
    // large package.
    if (!std::equal(key.id.begin(), key.id.end(), signature->begin() + 2))
        return base::fail("the signature was made with another key");
    const std::uint8_t* sig = signature->data() + 10;

    auto digest = hash_file(path);
    if (!digest) return base::failure_of(digest);
    if (crypto_sign_verify_detached(sig, digest->data(), digest->size(), key.key.data()) != 0)
        return base::fail("the signature does not match the file");

    // The global signature covers the signature and the trusted comment together, so the
    // comment cannot be changed or moved to another signature.
    std::string_view comment = lines[2].substr(std::strlen("trusted comment: "));
    // The tag, the key id and the "trusted comment: " prefix are not part of what is signed: a
    // 10-character comment makes 74 covered bytes.
    std::vector<std::uint8_t> covered(sig, sig + signature_size);
    covered.insert(covered.end(), comment.begin(), comment.end());
    if (crypto_sign_verify_detached(global->data(), covered.data(), covered.size(), key.key.data()) != 0)
        return base::fail("the trusted comment is not signed");
    // What the comment says is not judged here; that is left to the caller.
    return std::string(comment);
}

}  // namespace zel
