/*
 * Turns manifest text into an offer for one platform, or into nothing when no newer version is
 * named. The version is judged first, so a manifest with nothing newer yields no offer and no
 * error even if its package entry is broken. Only then is the package looked up, checked and
 * completed with both versions and the platform.
 */
#include "update/manifest.hpp"

#include <nlohmann/json.hpp>

#include "update/version.hpp"

namespace zel {
namespace {

// Fills only url and signature; read_manifest adds the other fields. `where` opens each error
// text, and the signature's content is not examined here.
base::Result<Offer> package_of(const nlohmann::json& holder, std::string_view where) {
    auto url = holder.find("url");
    auto signature = holder.find("signature");
    if (url == holder.end() || signature == holder.end())
        return base::fail(std::string(where) + " has no url and signature");
    if (!url->is_string() || !signature->is_string())
        return base::fail(std::string(where) + ": url and signature must be strings");
    const auto& address = url->get_ref<const std::string&>();
    // Packages come over https and nothing else; the download refuses any other scheme
    // too, but a manifest that names one is wrong and is reported as such here.
    if (!address.starts_with("https://")) return base::fail(std::string(where) + ": the url is not https");
    return Offer{.url = address, .signature = signature->get<std::string>()};
}

}  // namespace

base::Result<std::optional<Offer>> read_manifest(std::string_view text, std::string_view running,
                                                 std::string_view platform) {
    // With exceptions turned off by `false`, malformed text gives a discarded value, which the
    // next line catches.
    auto manifest = nlohmann::json::parse(text, nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return base::fail("the manifest is not a JSON object");
    auto version = manifest.find("version");
    if (version == manifest.end() || !version->is_string()) return base::fail("the manifest has no version text");
    const auto& offered = version->get_ref<const std::string&>();
    // A longer text is no release of ours, and would not fit the prompt.
    if (offered.size() > max_offered_version_length || !is_newer(offered, running)) return std::nullopt;

    base::Result<Offer> offer = base::fail("");
    auto platforms = manifest.find("platforms");
    if (platforms != manifest.end() && !platforms->is_object()) return base::fail("platforms is not an object");
    auto entry = platforms == manifest.end() ? manifest.end() : platforms->find(std::string(platform));
    // `platforms` is tested first because the library throws when iterators of different JSON
    // values are compared. If only "linux-x86_64" is listed, "linux-aarch64" takes the else
    // branch.
    if (platforms != manifest.end() && entry != platforms->end()) {
        if (!entry->is_object()) return base::fail("the entry for " + std::string(platform) + " is not an object");
        offer = package_of(*entry, "the entry for " + std::string(platform));
    } else {
        offer = package_of(manifest, "the manifest");
    }
    if (!offer) return base::failure_of(offer);
    offer->version = offered;
    offer->running_version = std::string(running);
    offer->platform = std::string(platform);
    return std::optional<Offer>(std::move(*offer));
}

}  // namespace zel
