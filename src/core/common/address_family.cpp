/*
 * Maps a position in the options list to an address family, orders a host's resolved addresses
 * under that family, and gives the small texts and checks used around numeric addresses and
 * bracketed IPv6 hosts.
 */
#include "core/common/address_family.h"

namespace ulz {

AddressFamily addressFamilyAt(int position) {
    switch (position) {
        case 1:
            return AddressFamily::IPv4;
        case 2:
            return AddressFamily::IPv6;
        default:
            return AddressFamily::Auto;
    }
}

// One pass per version keeps the resolver's order within each: versions {V6, V4, V6} give {1, 0,
// 2} under Auto and {0, 2} under IPv6.
std::vector<std::size_t> addressOrder(std::span<const IpVersion> versions, AddressFamily family) {
    std::vector<std::size_t> order;
    const auto take = [&](IpVersion wanted) {
        for (std::size_t i = 0; i < versions.size(); ++i) {
            if (versions[i] == wanted) order.push_back(i);
        }
    };
    if (family != AddressFamily::IPv6) take(IpVersion::V4);
    if (family != AddressFamily::IPv4) take(IpVersion::V6);
    return order;
}

const char* versionName(IpVersion version) {
    return version == IpVersion::V6 ? "IPv6" : "IPv4";
}

std::optional<IpVersion> versionOfAddress(std::string_view address) {
    if (address.empty()) return std::nullopt;
    return address.find(':') != std::string_view::npos ? IpVersion::V6 : IpVersion::V4;
}

std::string_view unbracketedHost(std::string_view host) {
    // The size check keeps a lone "[" from being cut; "[]" becomes an empty host.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        return host.substr(1, host.size() - 2);
    }
    return host;
}

std::string noAddressOfFamilyText(AddressFamily family) {
    // Any family other than IPv6 names IPv4.
    return std::string("pas d'adresse ") +
           versionName(family == AddressFamily::IPv6 ? IpVersion::V6 : IpVersion::V4) +
           " (Options > Configurer : Adresses IP)";
}

}  // namespace ulz
