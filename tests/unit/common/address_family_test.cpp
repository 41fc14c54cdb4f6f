// Which of a host's addresses each choice of IP version tries, and in which order.
#include "core/common/address_family.h"

#include <gtest/gtest.h>

#include <vector>

namespace ulz {
namespace {

using V = IpVersion;
using F = AddressFamily;

// One row: each address's IP version in the resolver's order, the chosen family, and the positions
// in versions in the order they are to be tried.
struct OrderCase {
    std::vector<IpVersion> versions;  // a host's addresses, in the resolver's order
    AddressFamily family;
    std::vector<std::size_t> order;
};

// Under Auto the IPv4 positions come first, then the IPv6 ones, each group in resolver order:
// V6,V4,V6,V4 gives 1,3,0,2. A single family keeps only its own positions, so a host with none of
// them, or with no addresses, gives an empty order.
TEST(AddressFamily, OrderTakesIpv4FirstUnderAutoAndOnlyTheChosenVersionOtherwise) {
    const OrderCase cases[] = {
        {{V::V6, V::V4, V::V6, V::V4}, F::Auto, {1, 3, 0, 2}},
        {{V::V6, V::V4, V::V6, V::V4}, F::IPv4, {1, 3}},
        {{V::V6, V::V4, V::V6, V::V4}, F::IPv6, {0, 2}},
        {{V::V6}, F::Auto, {0}},
        {{V::V6}, F::IPv4, {}},
        {{V::V4}, F::IPv6, {}},
        {{}, F::Auto, {}},
    };
    for (const OrderCase& c : cases) {
        // The family is streamed as its integer value, so a failure names which row broke.
        EXPECT_EQ(addressOrder(c.versions, c.family), c.order)
            << "family " << static_cast<int>(c.family) << ", " << c.versions.size() << " addresses";
    }
}

// Positions 0, 1 and 2 map to Auto, IPv4 and IPv6, and any other position, above or below, falls
// back to Auto.
TEST(AddressFamily, ListPositionsAndTexts) {
    EXPECT_EQ(addressFamilyAt(0), F::Auto);
    EXPECT_EQ(addressFamilyAt(1), F::IPv4);
    EXPECT_EQ(addressFamilyAt(2), F::IPv6);
    EXPECT_EQ(addressFamilyAt(3), F::Auto);
    EXPECT_EQ(addressFamilyAt(-1), F::Auto);

    EXPECT_EQ(versionOfAddress("192.0.2.1"), V::V4);
    EXPECT_EQ(versionOfAddress("2001:db8::1"), V::V6);
    // An IPv4-mapped address is written in IPv6 form, so it counts as IPv6.
    EXPECT_EQ(versionOfAddress("::ffff:192.0.2.1"), V::V6);
    EXPECT_EQ(versionOfAddress(""), std::nullopt);

    EXPECT_EQ(unbracketedHost("[2001:db8::1]"), "2001:db8::1");
    EXPECT_EQ(unbracketedHost("[fe80::1%eth0]"), "fe80::1%eth0");
    EXPECT_EQ(unbracketedHost("2001:db8::1"), "2001:db8::1");
    // Brackets come off only as a pair, so a text missing its closing bracket is returned
    // unchanged.
    EXPECT_EQ(unbracketedHost("[2001:db8::1"), "[2001:db8::1");
    EXPECT_EQ(unbracketedHost("host.example"), "host.example");

    EXPECT_EQ(noAddressOfFamilyText(F::IPv4),
              "pas d'adresse IPv4 (Options > Configurer : Adresses IP)");
}

}  // namespace
}  // namespace ulz
