// What a VPN server may push as a search domain: each one ends up behind every short name the
// system looks up, so only a real domain name is kept.

#include "HelperService/CorvantisHelper/TunnelPush.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using corvantis::helper::TunnelPush;

namespace {

// Every case goes through the same two lines: a tun0 link, then one pushed DOMAIN option holding
// the value. The push that comes back lists kept names in domains and refused ones in leftOut.
TunnelPush pushedDomain(const std::string& value) {
    TunnelPush push;
    push.take("tunnel-link tun0");
    push.take("pushed-option dhcp-option DOMAIN " + value);
    return push;
}

TEST(TunnelPush, ASearchDomainMustBeADottedNameThatNoAddressOrSingleWordPassesFor) {
    // label63 only builds the four-label name at the end of the list. The single 64-character
    // label is a separate case.
    const std::string label63(63, 'a');
    // The value pushed and why it is left out.
    const std::vector<std::pair<std::string, std::string>> refused{
        {"1.2.3.4", "an address, no domain name"},
        {"10.8", "an address, no domain name"},
        {"example.123", "an address, no domain name"},
        {"localhost", "a single label, no domain"},
        {"nameserver", "a single label, no domain"},
        {"search", "a single label, no domain"},
        {"options", "a single label, no domain"},
        {"printer.localhost", "a special-use name that no name server answers"},
        {"corp.invalid", "a special-use name that no name server answers"},
        {"example.", "not a domain name"},
        {".example", "not a domain name"},
        {"a..example", "not a domain name"},
        {"-a.example", "not a domain name"},
        {"a-.example", "not a domain name"},
        {"a_b.example", "not a domain name"},
        {"example.com;options", "not a domain name"},
        {std::string(64, 'a') + ".example", "not a domain name"},
        // Four labels of 63: 255 characters in all.
        {label63 + "." + label63 + "." + label63 + "." + label63, "not a domain name"},
    };
    for (const auto& [value, why] : refused) {
        const auto push = pushedDomain(value);
        EXPECT_TRUE(push.domains.empty()) << value;
        // Exactly one leftOut entry per value means the refusal is reported once and nothing else
        // from the two lines is refused.
        ASSERT_EQ(push.leftOut.size(), 1u) << value;
        // The reason repeats at most the first 64 characters of the value. substr(0, 64) leaves
        // short values whole, so only the two long cases are cut, the 255-character name down to
        // its first 64 characters.
        EXPECT_EQ(push.leftOut.front(), "domain " + value.substr(0, 64) + ": " + why);
    }
    for (const auto& [value, kept] :
         std::vector<std::pair<std::string, std::string>>{{"corvantis.test", "corvantis.test"},
                                                          {"Corp.Example", "corp.example"},
                                                          {"123.example", "123.example"},
                                                          {"xn--bcher-kva.example", "xn--bcher-kva.example"},
                                                          {"office.local", "office.local"}}) {
        const auto push = pushedDomain(value);
        // A kept name comes back lower-cased, as with Corp.Example becoming corp.example. A label
        // starting with digits, an xn-- label and .local all pass, unlike .localhost and .invalid.
        EXPECT_EQ(push.domains, std::vector<std::string>{kept}) << value;
        EXPECT_TRUE(push.leftOut.empty()) << value;
    }
}

}  // namespace
