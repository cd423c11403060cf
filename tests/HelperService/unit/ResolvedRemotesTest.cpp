// The profile root's openvpn runs names its servers by the addresses the helper resolved.

#include "HelperService/CorvantisHelper/ResolvedRemotes.hpp"
#include "HelperService/CorvantisHelper/ServerEndpoints.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnProfileParser.hpp"
#include "support/FakeHostNameResolver.hpp"

#include <gtest/gtest.h>

namespace {

using corvantis::helper::OpenVpnProfileParser::parse;
namespace ResolvedRemotes = corvantis::helper::ResolvedRemotes;

// The latest representable time point, so no lookup in these tests stops for lack of time.
const auto deadline = std::chrono::steady_clock::time_point::max();

TEST(ResolvedRemotes, EachNameBecomesItsAddressesWithItsPortAndTransportAndTheEndpointsAreExactlyThose) {
    corvantis::testing::FakeHostNameResolver resolver;
    resolver.addresses["de-fra-01.corvantis.test"] = {"198.51.100.10", "198.51.100.12"};
    resolver.addresses["fr-par-01.corvantis.test"] = {"198.51.100.20"};
    // The profile mixes a name with a port, a literal address with its own port and transport, a
    // name without a port, a repeat of the first name, and a literal that equals an address the
    // portless name resolves to.
    const auto profile = parse(
        "client\nproto udp\nremote de-fra-01.corvantis.test 1194\nremote 203.0.113.7 443 tcp\n"
        "remote fr-par-01.corvantis.test\nremote de-fra-01.corvantis.test 1194\nremote-random\nremote 198.51.100.20 1194\n");
    ASSERT_TRUE(profile) << profile.error().message;

    const auto resolved = ResolvedRemotes::of(profile.value(), resolver, deadline);
    ASSERT_TRUE(resolved) << resolved.error().message;
    // Each name line is replaced in place by one line per address, keeping that line's port or
    // lack of one. The repeated de-fra-01 line adds nothing, because its two remotes are already
    // there. Lines that are not remotes keep their place.
    EXPECT_EQ(resolved.value().render(),
              "client\nproto udp\nremote 198.51.100.10 1194\nremote 198.51.100.12 1194\nremote 203.0.113.7 443 tcp\n"
              "remote 198.51.100.20\nremote-random\nremote 198.51.100.20 1194\n");
    // Literal addresses are never looked up, and the repeated name is asked about only once.
    EXPECT_EQ(resolver.asked(), (std::vector<std::string>{"de-fra-01.corvantis.test", "fr-par-01.corvantis.test"}))
        << "each name is looked up once";
    // What openvpn may contact is what the guard lets out.
    EXPECT_EQ(corvantis::helper::ServerEndpoints::fileText(corvantis::helper::ServerEndpoints::ofProfile(resolved.value())),
              "endpoint=198.51.100.10 udp 1194\nendpoint=198.51.100.12 udp 1194\nendpoint=203.0.113.7 tcp 443\n"
              "endpoint=198.51.100.20 udp 1194\n");
    // The resolved profile is one the helper's own reader takes as it stands.
    EXPECT_EQ(parse(resolved.value().render()).value(), resolved.value());
}

TEST(ResolvedRemotes, ANameWithoutAnAddressEndsItWithAReasonThatDoesNotNameTheHost) {
    corvantis::testing::FakeHostNameResolver resolver;
    resolver.addresses["de-fra-01.corvantis.test"] = {"198.51.100.10"};
    const auto profile = parse("client\nremote de-fra-01.corvantis.test 1194\nremote nowhere.corvantis.test 1194\n");
    ASSERT_TRUE(profile) << profile.error().message;
    const auto resolved = ResolvedRemotes::of(profile.value(), resolver, deadline);
    ASSERT_FALSE(resolved);
    // The failure names its kind, but the check on the next line keeps the unresolved host name
    // out of the message.
    EXPECT_NE(resolved.error().message.find("does not resolve"), std::string::npos) << resolved.error().message;
    EXPECT_EQ(resolved.error().message.find("nowhere"), std::string::npos) << resolved.error().message;
}

TEST(ResolvedRemotes, ANameWithManyAddressesGivesNoMoreRemotesThanTheReaderAccepts) {
    corvantis::testing::FakeHostNameResolver resolver;
    auto& many = resolver.addresses["pool.corvantis.test"];
    for (int host = 1; host <= 100; ++host) many.push_back("198.51.100." + std::to_string(host));
    const auto profile = parse("client\nremote pool.corvantis.test 1194\n");
    ASSERT_TRUE(profile) << profile.error().message;
    const auto resolved = ResolvedRemotes::of(profile.value(), resolver, deadline);
    ASSERT_TRUE(resolved) << resolved.error().message;
    // The endpoint count equals the parser's limit, so the list is cut to that limit rather than
    // holding all 100.
    EXPECT_EQ(corvantis::helper::ServerEndpoints::ofProfile(resolved.value()).size(),
              corvantis::helper::OpenVpnProfileParser::mostRemotes);
    EXPECT_TRUE(parse(resolved.value().render())) << "openvpn is given no more servers than the helper itself reads";
}

}  // namespace
