// The IP version that every test uses (the options window's "Adresses IP"
// choice), and the rule that picks a host's addresses under it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ulz {

// Positions in the options window's list, as perso.ini keeps them.
enum class AddressFamily : int { Auto = 0, IPv4 = 1, IPv6 = 2 };

enum class IpVersion { V4, V6 };

// The choice at a list position; a position the list does not hold is Auto.
AddressFamily addressFamilyAt(int position);

// The positions in `versions` (a host's addresses, in the resolver's order)
// of the addresses to try, in order. Auto takes the IPv4 ones first, as the
// program always did (a machine may list an IPv6 address for a name while its
// line carries only IPv4), then the IPv6 ones; IPv4 and IPv6 take only theirs.
std::vector<std::size_t> addressOrder(std::span<const IpVersion> versions, AddressFamily family);

// "IPv4" or "IPv6".
const char* versionName(IpVersion version);

// The version of a numeric address as inet_ntop writes it (an IPv6 one is all
// that holds a colon); nothing for an empty text.
std::optional<IpVersion> versionOfAddress(std::string_view address);

// The host without the brackets around an IPv6 literal: "[2001:db8::1]" is
// "2001:db8::1"; any other text is kept.
std::string_view unbracketedHost(std::string_view host);

// Why nothing goes to a host that has no address of the chosen version
// (`family` is IPv4 or IPv6), and where to change that choice:
// "pas d'adresse IPv4 (Options > Configurer : Adresses IP)".
std::string noAddressOfFamilyText(AddressFamily family);

}  // namespace ulz
