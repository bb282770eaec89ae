#include "update/verified_download.hpp"

#include <string>

namespace zel {

base::Result<void> check_trusted_comment(std::string_view comment, std::string_view product, std::string_view version,
                                         std::string_view platform) {
    std::string expected = std::string(product) + " " + std::string(version) + " " + std::string(platform);
    if (comment != expected)
        return base::fail("the package is signed as \"" + std::string(comment.substr(0, 200)) + "\", not \"" +
                          expected + "\"");
    return {};
}

base::Result<void> download_verified(const Offer& offer, const std::filesystem::path& file, const MinisignKey& key,
                                     std::string_view product, FetchLimits limits) {
    auto signature = decode_base64_text(offer.signature);
    if (!signature) return base::fail("the manifest's signature is not base64");
    ZEL_TRY(fetch_to_file(offer.url, file, limits));
    // Nothing of the package is read before its signature holds.
    auto comment = verify_file_signature(key, *signature, file);
    if (!comment) return base::failure_of(comment);
    // Read only now that the global signature holds: a package signed for another version
    // or system, however genuine, is not this offer.
    return check_trusted_comment(*comment, product, offer.version, offer.platform);
}

}  // namespace zel
