#pragma once
// Signatures of update packages, in minisign's format: a public key and a detached
// signature file, checked against a file on disk.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace zel {

struct MinisignKey {
    std::array<std::uint8_t, 8> id{};
    std::array<std::uint8_t, 32> key{};
};

// Reads a public key given as the base64 text of a whole minisign public-key file (its
// "untrusted comment:" line, then the key line), as the build carries it. The key line
// alone is accepted too.
base::Result<MinisignKey> parse_public_key_file_base64(std::string_view text);
// Reads the key line itself (base64 of "Ed", key id and key).
base::Result<MinisignKey> parse_public_key_line(std::string_view line);

// The text that base64 `text` encodes, such as a .minisig file as a manifest carries it.
base::Result<std::string> decode_base64_text(std::string_view text);

// Checks that `signature_file` (the text of a .minisig file) signs the file at `path`
// with `key`: the prehashed algorithm only (BLAKE2b-512 of the file, signed with
// Ed25519), the signature's key id equal to the key's, and the global signature over the
// signature and its trusted comment valid too. The legacy algorithm that signs the whole
// file is refused: accepting both would let a signature be replayed in the other mode.
// Returns the trusted comment.
base::Result<std::string> verify_file_signature(const MinisignKey& key, std::string_view signature_file,
                                                const std::filesystem::path& path);

}  // namespace zel
