/*
 * Checks how the guard's inputs become nftables rule text. GuardRules::text turns a state into one
 * table whose output and forward chains carry the same rules; the state holds whether the guard
 * enforces, the server endpoints, the system name servers, the link name, that link's DHCP server
 * and the tunnel's name servers if any. ServerEndpoints takes the endpoints from a parsed OpenVPN
 * profile and writes them to and reads them from a file of lines. GuardInputs reads the resolver
 * files, the tunnel's name-server file and the DHCP lease files. A small key file stores the
 * gateway and whether the guard is engaged.
 */
#include "HelperService/CorvantisHelper/GuardInputs.hpp"
#include "HelperService/CorvantisHelper/GuardNameServersFile.hpp"
#include "HelperService/CorvantisHelper/GuardRules.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnProfileParser.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "support/RecordingHelperLog.hpp"
#include "support/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sstream>

using corvantis::helper::GuardState;
using corvantis::helper::Ipv4Address;
using corvantis::helper::ServerEndpoint;
namespace ServerEndpoints = corvantis::helper::ServerEndpoints;
namespace GuardRules = corvantis::helper::GuardRules;
namespace GuardInputs = corvantis::helper::GuardInputs;

namespace {

// Builds expected addresses from literals the tests know parse.
Ipv4Address address(const char* text) {
    return *Ipv4Address::parse(text);
}

TEST(GuardRules, EnforcingLetsOutOnlyTunnelsTheServersEndpointsDnsToNameServersDhcpOnTheLinkAndNeighbourDiscovery) {
    const std::vector<ServerEndpoint> endpoints{{address("203.0.113.7"), "udp", 1194}, {address("203.0.113.8"), "tcp", 443}};
    // The state's fields in order are: enforcing, endpoints, system name servers, link, DHCP
    // server, and tunnel name servers (none while no tunnel is up).
    const auto text =
        GuardRules::text({true, endpoints, {"192.168.1.1", "2001:db8::53"}, "eth0", address("192.168.1.2"), std::nullopt});
    const std::string chain =
        "    oifname \"lo\" accept\n"
        "    oifname \"tun*\" accept\n"
        "    ip daddr 203.0.113.7 udp dport 1194 accept\n"
        "    ip daddr 203.0.113.8 tcp dport 443 accept\n"
        "    ip daddr { 192.168.1.1 } meta l4proto { tcp, udp } th dport 53 accept\n"
        "    ip6 daddr { 2001:db8::53 } meta l4proto { tcp, udp } th dport 53 accept\n"
        "    oifname \"eth0\" udp sport 68 udp dport 67 ip daddr { 255.255.255.255, 192.168.1.2 } accept\n"
        "    icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } accept\n"
        "  }\n";
    // The add-then-delete pair makes the delete succeed even when no table exists yet. Loading the
    // file therefore always replaces the table whole.
    EXPECT_EQ(text,
              "add table inet corvantis_guard\n"
              "delete table inet corvantis_guard\n"
              "table inet corvantis_guard {\n"
              "  chain output {\n"
              "    type filter hook output priority 0; policy drop;\n" +
                  chain +
                  "  chain forward {\n"
                  "    type filter hook forward priority 0; policy drop;\n" +
                  chain + "}\n");
    // No flow gets through for being established alone.
    EXPECT_EQ(text.find("ct state"), std::string::npos);
    // Nothing listed: no empty set, which nft would refuse; no link known: DHCP's own exchange on any.
    const auto bare = GuardRules::text({true, {}, {}, "", std::nullopt, std::nullopt});
    // With no name servers, no DNS rule is written at all, rather than a rule with an empty set.
    EXPECT_EQ(bare.find("daddr { }"), std::string::npos);
    EXPECT_EQ(bare.find("th dport 53"), std::string::npos);
    // With no link name, the DHCP rule has no oifname match and allows only the broadcast address.
    EXPECT_NE(bare.find("\n    udp sport 68 udp dport 67 ip daddr { 255.255.255.255 } accept\n"), std::string::npos);
    // A link name that nft would read as more than a name is not used.
    EXPECT_EQ(GuardRules::text({true, {}, {}, "eth0\" accept #", std::nullopt, std::nullopt}).find("eth0"), std::string::npos);
    // When not enforcing, the given endpoints and name servers are ignored.
    const auto open =
        GuardRules::text({false, endpoints, {"192.168.1.1"}, "eth0", std::nullopt, std::vector<std::string>{"10.8.0.1"}});
    EXPECT_NE(open.find("policy accept;\n  }\n"), std::string::npos);
    EXPECT_EQ(open.find("accept\n    "), std::string::npos);
}

// Before a tunnel the system's resolvers answer (the Shield needs names to connect); once one is
// up, a query to any other server than the tunnel's would leave in clear past the tunnel.
TEST(GuardRules, WhileATunnelIsUpDnsLeavesOnlyForItsNameServers) {
    // `what` labels a failure; `dnsRules` lists the DNS lines expected in the output chain, with
    // leading spaces removed.
    struct Case {
        const char* what;
        std::vector<std::string> systemServers;
        std::optional<std::vector<std::string>> tunnelServers;
        std::vector<std::string> dnsRules;
    };
    // An absent tunnel list keeps the system servers, and an empty one removes every DNS rule. In
    // the second case the tunnel has only IPv4 servers, so no ip6 rule is left.
    const std::vector<Case> cases{
        {"no tunnel: the router and a far resolver of the file",
         {"192.168.1.1", "9.9.9.9", "2001:db8::53"},
         std::nullopt,
         {"ip daddr { 192.168.1.1, 9.9.9.9 } meta l4proto { tcp, udp } th dport 53 accept",
          "ip6 daddr { 2001:db8::53 } meta l4proto { tcp, udp } th dport 53 accept"}},
        {"connected: the tunnel's alone",
         {"192.168.1.1", "9.9.9.9", "2001:db8::53"},
         std::vector<std::string>{"10.8.0.1", "10.8.0.2"},
         {"ip daddr { 10.8.0.1, 10.8.0.2 } meta l4proto { tcp, udp } th dport 53 accept"}},
        {"connected to a server that named none: none", {"192.168.1.1"}, std::vector<std::string>{}, {}},
        {"connected, the resolver file already the tunnel's",
         {"10.8.0.1"},
         std::vector<std::string>{"10.8.0.1"},
         {"ip daddr { 10.8.0.1 } meta l4proto { tcp, udp } th dport 53 accept"}},
    };
    for (const auto& each : cases) {
        const auto text = GuardRules::text({true, {}, each.systemServers, "eth0", std::nullopt, each.tunnelServers});
        std::vector<std::string> dnsRules;
        // Only the output chain is read, because the forward chain repeats it. With no endpoints,
        // the DNS lines are the only ones here that contain "53".
        std::istringstream lines(text.substr(0, text.find("chain forward")));
        for (std::string line; std::getline(lines, line);) {
            if (line.find("53") != std::string::npos) dnsRules.push_back(line.substr(line.find_first_not_of(' ')));
        }
        EXPECT_EQ(dnsRules, each.dnsRules) << each.what;
    }
}

TEST(GuardRules, HoldingEverythingLetsOutLoopbackAlone) {
    // Loopback alone leaves, so no endpoint, name server or DHCP rule appears.
    EXPECT_EQ(GuardRules::holdEverythingText(),
              "add table inet corvantis_guard\n"
              "delete table inet corvantis_guard\n"
              "table inet corvantis_guard {\n"
              "  chain output {\n"
              "    type filter hook output priority 0; policy drop;\n"
              "    oifname \"lo\" accept\n"
              "  }\n"
              "  chain forward {\n"
              "    type filter hook forward priority 0; policy drop;\n"
              "    oifname \"lo\" accept\n"
              "  }\n"
              "}\n");
}

TEST(GuardRules, TheKeyFileHoldsTheGatewayAndTheEngagementOnly) {
    // The key file has one key=value pair per line: gateway and engaged.
    const auto engaged = GuardRules::readKeyFile("gateway=192.168.1.1\nengaged=1\n");
    ASSERT_TRUE(engaged);
    EXPECT_EQ(engaged->gateway, address("192.168.1.1"));
    EXPECT_TRUE(engaged->engaged);
    EXPECT_EQ(GuardRules::keyFileText(*engaged), "gateway=192.168.1.1\nengaged=1\n");
    // Only the exact value "1" counts as engaged; a missing key or "yes" reads as not engaged.
    EXPECT_FALSE(GuardRules::readKeyFile("gateway=192.168.1.1\n")->engaged);
    EXPECT_FALSE(GuardRules::readKeyFile("gateway=192.168.1.1\nengaged=yes\n")->engaged);
    // The gateway is required, and a value with anything after the address makes the whole file
    // unreadable.
    EXPECT_FALSE(GuardRules::readKeyFile("engaged=1\n"));
    EXPECT_FALSE(GuardRules::readKeyFile("gateway=192.168.1.1; nft flush ruleset\nengaged=1\n"));
    // The host routes an earlier helper noted open nothing any more.
    EXPECT_EQ(GuardRules::readKeyFile("gateway=192.168.1.1\nengaged=1\nroute=203.0.113.7 via 192.168.1.1\n"), engaged);
}

TEST(ServerEndpoints, TheRenderedProfilesServersWithTheirTransportAndPortAndNothingElse) {
    const auto profile = corvantis::helper::OpenVpnProfileParser::parse(
        "client\nproto tcp\nremote 203.0.113.7 443\nremote 203.0.113.8 1195 udp\nremote 203.0.113.9\n"
        "remote vpn.example.com 443\nremote 203.0.113.7 443\n");
    ASSERT_TRUE(profile) << profile.error().message;
    const std::vector<ServerEndpoint> expected{
        {address("203.0.113.7"), "tcp", 443}, {address("203.0.113.8"), "udp", 1195}, {address("203.0.113.9"), "tcp", 1194}};
    EXPECT_EQ(ServerEndpoints::ofProfile(profile.value()), expected);
    const auto text = ServerEndpoints::fileText(expected);
    EXPECT_EQ(text, "endpoint=203.0.113.7 tcp 443\nendpoint=203.0.113.8 udp 1195\nendpoint=203.0.113.9 tcp 1194\n");
    // fileText and read round-trip the list.
    EXPECT_EQ(ServerEndpoints::read(text), expected);
    // Lines that are not exactly an endpoint are no endpoint.
    EXPECT_TRUE(ServerEndpoints::read("endpoint=203.0.113.7 tcp 443 accept\nendpoint=203.0.113.7 icmp 1\n"
                                      "endpoint=203.0.113.7 udp 0\nendpoint=0/0 udp 53\nroute=203.0.113.7 via 192.168.1.1\n")
                    .empty());
}

TEST(GuardInputs, NameServersComeFromTheResolverAndFromBehindALocalStub) {
    // Comments and search lines are skipped, and extra spaces are allowed. The IPv6 address is
    // normalised to lowercase compressed form, a repeat is dropped, and an entry with trailing
    // text or a zero-padded octet is refused.
    EXPECT_EQ(GuardInputs::nameServersIn("# comment\nnameserver 192.168.1.1\nnameserver  2001:DB8:0::53\nsearch lan\n"
                                         "nameserver 192.168.1.1\nnameserver 1.2.3.4; nft flush ruleset\nnameserver 010.0.0.1\n"),
              (std::vector<std::string>{"192.168.1.1", "2001:db8::53"}));

    corvantis::testing::TemporaryFolder folder;
    // Each input lives in the temporary folder, so no system file is read.
    const corvantis::helper::GuardInputPaths paths{.endpoints = folder / "endpoints",
                                                   .tunnelNameServers = folder / "endpoints.nameservers",
                                                   .resolver = folder / "resolv.conf",
                                                   .resolvedUpstream = folder / "upstream.conf",
                                                   .networkdLeases = folder / "networkd",
                                                   .dhclientLeases = folder / "dhclient"};
    namespace FileSystem = platform::foundation::FileSystem;
    ASSERT_TRUE(FileSystem::writeFileAtomically(paths.resolver, "nameserver 127.0.0.53\noptions edns0\n", 0644));
    // The resolver names only the local stub, and no upstream file exists yet.
    EXPECT_TRUE(GuardInputs::nameServers(paths).empty());  // no stub running: loopback needs no rule
    ASSERT_TRUE(FileSystem::writeFileAtomically(paths.resolvedUpstream, "nameserver 192.168.1.1\nnameserver 9.9.9.9\n", 0644));
    // Behind the stub, the upstream file's servers are the ones queried.
    EXPECT_EQ(GuardInputs::nameServers(paths), (std::vector<std::string>{"192.168.1.1", "9.9.9.9"}));
    // Without a local stub its file says nothing about what the machine asks.
    ASSERT_TRUE(FileSystem::writeFileAtomically(paths.resolver, "nameserver 10.0.0.1\n", 0644));
    // The resolver's own list wins once it does not point at the stub, even though the upstream
    // file still exists.
    EXPECT_EQ(GuardInputs::nameServers(paths), std::vector<std::string>{"10.0.0.1"});

    // The tunnel's, as the helper hands them over beside the endpoints: none while no tunnel is up.
    EXPECT_EQ(GuardInputs::tunnelNameServersBeside("/run/corvantis-guard.endpoints"), "/run/corvantis-guard.nameservers");
    // A missing file reads as no tunnel, unlike an empty list.
    EXPECT_FALSE(GuardInputs::tunnelNameServers(paths));
    corvantis::helper::GuardNameServersFile file(paths.tunnelNameServers,
                                                 std::make_shared<corvantis::testing::RecordingHelperLog>());
    file.use({address("10.8.0.1"), address("10.8.0.2")});
    EXPECT_EQ(GuardInputs::tunnelNameServers(paths), (std::vector<std::string>{"10.8.0.1", "10.8.0.2"}));
    // use({}) writes an empty list, meaning a tunnel that named no servers; clear() removes the
    // file.
    file.use({});
    EXPECT_EQ(GuardInputs::tunnelNameServers(paths), std::vector<std::string>{});
    file.clear();
    EXPECT_FALSE(GuardInputs::tunnelNameServers(paths));
}

TEST(GuardInputs, TheDhcpServerIsTheOneTheLinksLeaseNames) {
    // Only SERVER_ADDRESS is read, and the commented header is skipped.
    EXPECT_EQ(GuardInputs::serverOfNetworkdLease("# This is private data.\nADDRESS=192.168.1.50\nSERVER_ADDRESS=192.168.1.2\n"),
              address("192.168.1.2"));
    // A value with anything after the address is refused.
    EXPECT_FALSE(GuardInputs::serverOfNetworkdLease("SERVER_ADDRESS=192.168.1.2 0.0.0.0/0\n"));
    const std::string leases =
        "lease {\n  interface \"eth0\";\n  fixed-address 192.168.1.50;\n  option dhcp-server-identifier 192.168.1.2;\n}\n"
        "lease {\n  interface \"wlan0\";\n  option dhcp-server-identifier 10.0.0.1;\n}\n"
        "lease {\n  interface \"eth0\";\n  option dhcp-server-identifier 192.168.1.3;\n}\n";
    EXPECT_EQ(GuardInputs::serverOfDhclientLeases(leases, "eth0"), address("192.168.1.3"));
    EXPECT_EQ(GuardInputs::serverOfDhclientLeases(leases, "wlan0"), address("10.0.0.1"));
    EXPECT_FALSE(GuardInputs::serverOfDhclientLeases(leases, "eth1"));

    corvantis::testing::TemporaryFolder folder;
    const corvantis::helper::GuardInputPaths paths{.endpoints = folder / "endpoints",
                                                   .tunnelNameServers = folder / "endpoints.nameservers",
                                                   .resolver = folder / "resolv.conf",
                                                   .resolvedUpstream = folder / "upstream.conf",
                                                   .networkdLeases = folder / "networkd",
                                                   .dhclientLeases = folder / "dhclient"};
    namespace FileSystem = platform::foundation::FileSystem;
    // dhclient's leases are looked up as dhclient.<link>.leases in their folder.
    ASSERT_TRUE(FileSystem::createDirectories(paths.dhclientLeases));
    ASSERT_TRUE(FileSystem::writeFileAtomically(paths.dhclientLeases / "dhclient.lo.leases",
                                                "lease {\n  interface \"lo\";\n  option dhcp-server-identifier 127.0.0.9;\n}\n",
                                                0644));
    EXPECT_EQ(GuardInputs::dhcpServer(paths, "lo"), address("127.0.0.9"));
    ASSERT_TRUE(FileSystem::createDirectories(paths.networkdLeases));
    // networkd's lease file is named by the link's interface index.
    ASSERT_TRUE(FileSystem::writeFileAtomically(paths.networkdLeases / std::to_string(::if_nametoindex("lo")),
                                                "SERVER_ADDRESS=127.0.0.8\n", 0644));
    // When both exist, networkd's lease wins.
    EXPECT_EQ(GuardInputs::dhcpServer(paths, "lo"), address("127.0.0.8"));
    // An empty link name finds no lease.
    EXPECT_FALSE(GuardInputs::dhcpServer(paths, ""));
}

}  // namespace
