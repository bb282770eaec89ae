/*
 * Compares hosts by whole labels: for "example.com", "a.example.com" passes and "notexample.com"
 * does not.
 */
#include "app/config.hpp"

namespace zel::config {

bool is_site_family_host(std::string_view host) {
    if (host == site_host) return true;
    return host.size() > site_host.size() + 1 && host.ends_with(site_host) &&
           host[host.size() - site_host.size() - 1] == '.';
}

}  // namespace zel::config
