#pragma once
// The application's whole configuration. It is compile-time data: nothing is read from
// a file at run time, and the host names come from the build.
#include <string>
#include <string_view>

#include "app/build_config.hpp"

namespace zel::config {

inline constexpr std::string_view product_name = "ZEL Connect";
inline constexpr std::string_view version = ZEL_VERSION;
inline constexpr std::string_view identifier = "com.kestrovane.connect";
inline constexpr std::string_view package_name = "zel-connect";
inline constexpr std::string_view authors = "ZEL";
// What the application is, in the desktop's lists of programs: English, and Vietnamese.
inline constexpr std::string_view summary = "The ZEL web application on your desktop";
inline constexpr std::string_view summary_vi = "ZEL trên máy tính";

// The name the page marker reports for this operating system.
inline constexpr std::string_view platform_name = ZEL_PLATFORM_NAME;
// Developer tools exist only in development builds.
inline constexpr bool developer_tools = ZEL_DEVELOPER_TOOLS;

inline constexpr std::string_view site_host = ZEL_SITE_HOST;
inline constexpr std::string_view app_host = "app." ZEL_SITE_HOST;
inline constexpr std::string_view www_host = "www." ZEL_SITE_HOST;
inline constexpr std::string_view media_host = ZEL_MEDIA_HOST;
inline constexpr std::string_view site_origin = "https://" ZEL_SITE_HOST "/";
inline constexpr std::string_view app_origin = "https://app." ZEL_SITE_HOST "/";
inline constexpr std::string_view helper_package_address = "https://app." ZEL_SITE_HOST "/helper/zel-helper-latest.tgz";
inline constexpr std::string_view update_endpoint = "https://" ZEL_MEDIA_HOST "/app/updater.json";
// The minisign public key that update packages are signed with: the base64 text of the
// whole public-key file, a build setting (ZEL_UPDATE_PUBLIC_KEY).
inline constexpr std::string_view update_public_key = ZEL_UPDATE_PUBLIC_KEY;

// Deep-link schemes of the desktop build.
inline constexpr std::string_view deep_link_scheme = "zel";

// True for the site host and every host ending in "." + site host.
bool is_site_family_host(std::string_view host);

}  // namespace zel::config
