// What a tunnel changes in the system's network for its life, through the helper with a fake
// launcher whose openvpn the tests play: the pushed name servers, IPv6 kept in, and the server's
// endpoints for the kill-switch guard.

#include "HelperService/CorvantisHelper/GuardInputs.hpp"
#include "HelperService/CorvantisHelper/TunnelIpv6Hold.hpp"
#include "HelperService/CorvantisHelper/TunnelResolver.hpp"
#include "support/HelperFixture.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <mutex>

using corvantis::helper::TunnelResolver;
using corvantis::testing::HelperFixture;

namespace {

const std::string nameServerQuery = "scutil --dns | grep 'nameserver' | awk '{print $3}'";
const std::string original = "nameserver 192.168.1.1\nnameserver 8.8.8.8\n";

struct TunnelFixture : HelperFixture {
    TunnelFixture() { launcher->hold("openvpn"); }
    ~TunnelFixture() {
        for (const auto& process : launcher->held()) process->exit(0, SIGTERM);
    }

    using Process = std::shared_ptr<corvantis::testing::FakeProcessLauncher::HeldProcess>;

    // A run whose up script reported `report`, connected: the helper changes the network on a
    // queue of its own, and replies "connected" once it has.
    Process connect(const std::string& report) {
        auto replies = std::make_shared<std::atomic<int>>(0);
        helper->runOpenVPN("/usr/sbin/openvpn", profile.string(), "alice", "pw", bundle.string(),
                           [replies](const std::optional<std::vector<std::string>>&) { ++*replies; });
        const auto process = launcher->held().back();
        process->say("add net 0.0.0.0: gateway 203.0.113.1\n" + report + "tunnel-report-end\n");
        process->say("2026-12-10 09:00:00 Initialization Sequence Completed\n");
        EXPECT_TRUE(corvantis::testing::eventually([&] { return *replies >= 1; }));
        replyCounts.emplace_back(process, replies);
        return process;
    }
    // The run's openvpn exits; its "ended" reply comes once the network is back.
    void end(const Process& process) {
        const auto counted =
            std::find_if(replyCounts.begin(), replyCounts.end(), [&](const auto& entry) { return entry.first == process; });
        ASSERT_NE(counted, replyCounts.end()) << "a run this fixture connected";
        const auto replies = counted->second;
        const int before = *replies;
        process->exit(0);
        EXPECT_TRUE(corvantis::testing::eventually([&] { return *replies > before; }));
    }
    // The run's openvpn says `before` and connects again (a restart without persist-tun): its
    // "connected" reply leaves the network's queue behind every report said before it.
    bool connectedAgain(const Process& process, const std::string& before) {
        const auto counted =
            std::find_if(replyCounts.begin(), replyCounts.end(), [&](const auto& entry) { return entry.first == process; });
        if (counted == replyCounts.end()) return false;
        const auto replies = counted->second;
        const int repliesBefore = *replies;
        process->say(before + "2026-12-10 09:00:05 Initialization Sequence Completed\n");
        return corvantis::testing::eventually([&] { return *replies > repliesBefore; });
    }
    // The network changes on the helper's queue: the resolver file is awaited, not read at once.
    bool resolverFileBecomes(const std::string& text) {
        return corvantis::testing::eventually([&] { return read(configuration.resolver.etc) == text; });
    }
    std::vector<std::pair<Process, std::shared_ptr<std::atomic<int>>>> replyCounts;
    std::size_t launchesOf(const std::string& line) const {
        const auto all = launcher->launches();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
    }
    std::size_t logLinesWith(const std::string& text) const {
        const auto lines = log->lines();
        return static_cast<std::size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    std::string answer(const std::string& line) {
        const auto replies = run(line);
        return replies.empty() || !replies.front() ? std::string() : *replies.front();
    }
};

const std::string pushed =
    "tunnel-link tun0\npushed-option dhcp-option DNS 10.8.0.1\npushed-option dhcp-option DOMAIN Corvantis.test\n"
    "pushed-option dhcp-option DNS 10.8.0.2;reboot\npushed-option dhcp-option DOMAIN bad_name\n"
    "pushed-option dhcp-option DNS6 2001:db8::53\n";

TEST(TunnelNetwork, ThePushedNameServersAreTheResolverFileForTheRunAndThePreviousFileComesBack) {
    TunnelFixture fixture;
    const auto& resolver = fixture.configuration.resolver;
    fixture.write(resolver.etc, original);
    const auto process = fixture.connect(pushed);
    // Written from the records the helper parsed: what did not parse is not there.
    EXPECT_EQ(fixture.read(resolver.etc), std::string(TunnelResolver::marker) + "\nnameserver 10.8.0.1\nsearch corvantis.test\n");
    EXPECT_EQ(fixture.launchesOf("/usr/sbin/nft -f -"), 1u) << "IPv6 is held while the tunnel is up";
    // The machine's own resolvers are what the application routes through the gateway.
    EXPECT_EQ(fixture.answer(nameServerQuery), "192.168.1.1\n8.8.8.8\n");
    // The gateway discovery's backup does not take the tunnel's file for the machine's.
    fixture.helper->backupResolvConf();
    EXPECT_FALSE(std::filesystem::exists(resolver.backup));

    fixture.end(process);
    EXPECT_EQ(fixture.read(resolver.etc), original);
    EXPECT_FALSE(std::filesystem::exists(resolver.beforeTunnel));
    EXPECT_EQ(fixture.logLinesWith("IPv6 flows again: no tunnel is up"), 1u);
    EXPECT_EQ(fixture.launchesOf("/usr/sbin/nft -f -"), 2u) << "IPv6 flows again";

    // A killed helper left the tunnel's file: the next one puts the previous file back at start.
    fixture.write(resolver.beforeTunnel, original);
    corvantis::helper::TunnelPush leftBehind;
    leftBehind.link = "tun0";
    leftBehind.nameServers = {*corvantis::helper::Ipv4Address::parse("10.8.0.1")};
    fixture.write(resolver.etc, TunnelResolver::fileText(leftBehind));
    fixture.rebuild();
    fixture.helper->sweepTunnelLeftovers();
    EXPECT_EQ(fixture.read(resolver.etc), original);
    // A file another program wrote meanwhile stays.
    fixture.write(resolver.beforeTunnel, original);
    fixture.write(resolver.etc, "nameserver 192.168.7.1\n");
    fixture.helper->sweepTunnelLeftovers();
    EXPECT_EQ(fixture.read(resolver.etc), "nameserver 192.168.7.1\n");
    EXPECT_FALSE(std::filesystem::exists(resolver.beforeTunnel));

    // No resolver file before the tunnel: none after it.
    std::filesystem::remove(resolver.etc);
    const auto again = fixture.connect(pushed);
    EXPECT_TRUE(std::filesystem::exists(resolver.etc));
    fixture.end(again);
    EXPECT_FALSE(std::filesystem::exists(resolver.etc));
}

TEST(TunnelNetwork, WhereSystemdResolvedRunsTheNameServersGoToTheTunnelsLinkForEveryName) {
    TunnelFixture fixture;
    fixture.write(fixture.configuration.resolver.resolvedSocket, "");
    fixture.configuration.tools.resolvectl = fixture.folder / "resolvectl";
    fixture.write(fixture.configuration.tools.resolvectl, "#!/bin/sh\n", 0755);
    fixture.rebuild();
    fixture.write(fixture.configuration.resolver.etc, "nameserver 127.0.0.53\n");
    const auto resolvectl = fixture.configuration.tools.resolvectl.string();
    const auto process = fixture.connect(pushed);
    EXPECT_EQ(fixture.launchesOf(resolvectl + " dns tun0 10.8.0.1"), 1u);
    EXPECT_EQ(fixture.launchesOf(resolvectl + " domain tun0 ~. corvantis.test"), 1u);
    EXPECT_EQ(fixture.launchesOf(resolvectl + " default-route tun0 yes"), 1u);
    EXPECT_EQ(fixture.read(fixture.configuration.resolver.etc), "nameserver 127.0.0.53\n");
    fixture.end(process);
    EXPECT_EQ(fixture.launchesOf(resolvectl + " revert tun0"), 1u);
}

// The up script's report of a restart, as openvpn runs it again without persist-tun.
std::string report(const std::string& link, const std::vector<std::string>& options) {
    std::string text = "add net 0.0.0.0: gateway 10.8.0.5\ntunnel-link " + link + "\n";
    for (const auto& option : options) text += "pushed-option " + option + "\n";
    return text + "tunnel-report-end\n";
}

std::string tunnelFile(const std::string& lines) {
    return std::string(TunnelResolver::marker) + "\n" + lines;
}

TEST(TunnelNetwork, AReportThatPushesNoNameServerLeavesTheResolverAndTheGuardWithNoneOfAnEarlierReports) {
    TunnelFixture fixture;
    const auto& etc = fixture.configuration.resolver.etc;
    const auto guardFile = corvantis::helper::GuardInputs::tunnelNameServersBeside(fixture.configuration.guard.endpoints);
    fixture.write(etc, original);
    const auto process = fixture.connect("tunnel-link tun0\n");
    EXPECT_EQ(fixture.read(etc), original);
    EXPECT_EQ(fixture.read(guardFile), "");
    EXPECT_TRUE(fixture.log->mentions("The VPN server pushed no name server"));
    // Restarts without persist-tun: one whose server pushed a name server and a domain, then
    // one whose server pushed none. The resolver and the guard both follow the last report.
    ASSERT_TRUE(
        fixture.connectedAgain(process, report("tun0", {"dhcp-option DNS 10.8.0.1", "dhcp-option DOMAIN corvantis.test"})));
    EXPECT_EQ(fixture.read(etc), tunnelFile("nameserver 10.8.0.1\nsearch corvantis.test\n"));
    EXPECT_EQ(fixture.read(guardFile), "nameserver 10.8.0.1\n");
    ASSERT_TRUE(fixture.connectedAgain(process, report("tun0", {})));
    EXPECT_EQ(fixture.read(etc), original);
    EXPECT_EQ(fixture.read(guardFile), "");
    fixture.end(process);
    EXPECT_EQ(fixture.read(etc), original);
    EXPECT_FALSE(std::filesystem::exists(guardFile));
}

TEST(TunnelNetwork, TheEndOfARunWhoseTunnelIsNotInForceLeavesTheResolverAndTheIpv6Hold) {
    TunnelFixture fixture;
    const auto& resolver = fixture.configuration.resolver;
    fixture.write(resolver.etc, original);
    const auto first = fixture.connect(pushed);
    const auto firstFile = tunnelFile("nameserver 10.8.0.1\nsearch corvantis.test\n");
    ASSERT_EQ(fixture.read(resolver.etc), firstFile);

    // A second run that fails on its credentials before any tunnel of its own. Its "ended" reply
    // for the exit comes after whatever network step the exit made, so the file is read then.
    struct Replies {
        std::mutex mutex;
        std::vector<std::string> kinds;
        std::size_t count() {
            std::lock_guard lock(mutex);
            return kinds.size();
        }
    };
    const auto replies = std::make_shared<Replies>();
    fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "wrong", fixture.bundle.string(),
                               [replies](const std::optional<std::vector<std::string>>& reply) {
                                   std::lock_guard lock(replies->mutex);
                                   replies->kinds.push_back(reply && !reply->empty() ? reply->front() : std::string());
                               });
    const auto refused = fixture.launcher->held().back();
    refused->say("2026-12-10 09:00:01 AUTH: Received control message: AUTH_FAILED\n");
    ASSERT_TRUE(corvantis::testing::eventually([&] { return replies->count() >= 1; })) << "the refusal's reply";
    const auto beforeExit = replies->count();
    refused->exit(1);
    ASSERT_TRUE(corvantis::testing::eventually([&] { return replies->count() > beforeExit; }));
    {
        std::lock_guard lock(replies->mutex);
        EXPECT_EQ(replies->kinds.back(), "ended");
    }
    EXPECT_EQ(fixture.read(resolver.etc), firstFile);

    // A second run whose tunnel comes up is in force until it ends; then the first one's is again.
    fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pw", fixture.bundle.string(), {});
    const auto second = fixture.launcher->held().back();
    second->say(report("tun1", {"dhcp-option DNS 10.9.0.1"}));
    EXPECT_TRUE(fixture.resolverFileBecomes(tunnelFile("nameserver 10.9.0.1\n")));
    second->say("2026-12-10 09:00:02 AUTH: Received control message: AUTH_FAILED\n");
    second->exit(1);
    EXPECT_TRUE(fixture.resolverFileBecomes(firstFile)) << "the first run's tunnel is still up";
    // Logged, if at all, in the same step of the network's queue that put the first run's file back.
    EXPECT_EQ(fixture.logLinesWith("IPv6 flows again"), 0u) << "the IPv6 hold stays";

    fixture.end(first);
    EXPECT_EQ(fixture.read(resolver.etc), original);
    EXPECT_EQ(fixture.logLinesWith("IPv6 flows again"), 1u);
}

TEST(TunnelNetwork, EachReportStandsAloneAndIsAppliedOnceAtItsEnd) {
    TunnelFixture fixture;
    const auto& resolver = fixture.configuration.resolver;
    fixture.write(resolver.etc, original);
    const auto process = fixture.connect(pushed);
    // Five restarts without persist-tun, each pushing its own servers and domain.
    for (int restart = 1; restart <= 5; ++restart) {
        const auto number = std::to_string(restart);
        process->say(report("tun0", {"dhcp-option DNS 10.8." + number + ".1", "dhcp-option DNS 10.8." + number + ".2",
                                     "dhcp-option DOMAIN r" + number + ".example"}));
    }
    ASSERT_TRUE(fixture.connectedAgain(process, ""));
    EXPECT_EQ(fixture.read(resolver.etc), tunnelFile("nameserver 10.8.5.1\nnameserver 10.8.5.2\nsearch r5.example\n"));
    EXPECT_EQ(fixture.logLinesWith("name servers are in"), 6u) << "one write per report";

    // A long report costs one write and one firewall step, not one per line: while the hold
    // stands, a report only lists its table.
    const auto listing = std::string("/usr/sbin/nft list table inet ") + corvantis::helper::TunnelIpv6Hold::tableName;
    const auto listings = fixture.launchesOf(listing);
    std::vector<std::string> options;
    for (int option = 0; option < 1000; ++option)
        options.push_back("dhcp-option DOMAIN-SEARCH s" + std::to_string(option) + ".example");
    options.push_back("dhcp-option DNS 10.8.6.1");
    process->say(report("tun0", options));
    // Lines outside a report change nothing.
    ASSERT_TRUE(fixture.connectedAgain(process, "pushed-option dhcp-option DNS 10.8.7.1\n"));
    EXPECT_EQ(fixture.logLinesWith("name servers are in"), 7u);
    EXPECT_EQ(fixture.launchesOf(listing), listings + 1);
    EXPECT_EQ(fixture.launchesOf("/usr/sbin/nft -f -"), 1u);
    fixture.end(process);
    EXPECT_EQ(fixture.read(resolver.etc), original);
}

TEST(TunnelNetwork, NameServersNoServerBehindTheTunnelCanHaveAndAnythingPastTheLimitsAreLeftOutAndLogged) {
    TunnelFixture fixture;
    const auto& resolver = fixture.configuration.resolver;
    fixture.write(resolver.etc, original);
    std::vector<std::string> options;
    for (const char* nonsense : {"127.0.0.1", "0.0.0.0", "255.255.255.255", "224.0.0.251", "127.8.8.8", "::1", "ff02::fb"}) {
        options.push_back(std::string("dhcp-option DNS ") + nonsense);
    }
    options.push_back("dhcp-option DNS6 ::");
    // A hostile server's 3,000 name servers and 20 search domains.
    for (int server = 0; server < 3000; ++server) {
        options.push_back("dhcp-option DNS 10.20." + std::to_string(server / 250) + "." + std::to_string(server % 250 + 1));
    }
    for (int domain = 0; domain < 20; ++domain) options.push_back("dhcp-option DOMAIN d" + std::to_string(domain) + ".example");
    const auto process = fixture.connect(report("tun0", options));
    EXPECT_EQ(fixture.read(resolver.etc),
              tunnelFile("nameserver 10.20.0.1\nnameserver 10.20.0.2\nnameserver 10.20.0.3\n"
                         "search d0.example d1.example d2.example d3.example d4.example d5.example\n"));
    for (const char* refusal :
         {"name server 127.0.0.1: a loopback address", "name server 0.0.0.0: an unspecified address",
          "name server 255.255.255.255: the broadcast address", "name server 224.0.0.251: a multicast address",
          "name server 127.8.8.8: a loopback address", "name server ::1: not an IPv4 address",
          "name server ff02::fb: not an IPv4 address", "name server ::: not an IPv4 address"}) {
        EXPECT_TRUE(fixture.log->mentions(refusal)) << refusal;
    }
    // 2,997 name servers and 14 domains past the limits, counted.
    EXPECT_TRUE(fixture.log->mentions("and 3011 more")) << "8 named of 3,019 left out";
    fixture.end(process);
    EXPECT_EQ(fixture.read(resolver.etc), original);
}

// nft never answers as the tunnel comes up: IPv6 would leave outside it, so the run stops, says
// why, and is never reported connected; the resolver file comes back when it ends.
TEST(TunnelNetwork, ARunWhoseIpv6HoldNftDoesNotAnswerInTimeStopsAndIsNeverReportedConnected) {
    TunnelFixture fixture;
    fixture.launcher->hold("nft");
    const auto& resolver = fixture.configuration.resolver;
    fixture.write(resolver.etc, original);
    struct Replies {
        std::mutex mutex;
        std::vector<std::vector<std::string>> all;
        std::vector<std::vector<std::string>> list() {
            std::lock_guard lock(mutex);
            return all;
        }
    };
    const auto replies = std::make_shared<Replies>();
    fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pw", fixture.bundle.string(),
                               [replies](const std::optional<std::vector<std::string>>& reply) {
                                   std::lock_guard lock(replies->mutex);
                                   replies->all.push_back(reply.value_or(std::vector<std::string>{}));
                               });
    const auto process = fixture.launcher->held().back();
    process->say("add net 0.0.0.0: gateway 203.0.113.1\n" + pushed + "tunnel-report-end\n");
    process->say("2026-12-10 09:00:00 Initialization Sequence Completed\n");
    const auto stopped = [&] {
        const auto sent = fixture.launcher->signals();
        return std::find(sent.begin(), sent.end(), std::pair{process->pid(), SIGTERM}) != sent.end();
    };
    // Whichever comes first once nft's time limit has passed: a reply or the run's stop.
    ASSERT_TRUE(corvantis::testing::eventually([&] { return stopped() || !replies->list().empty(); }));
    EXPECT_TRUE(stopped());
    EXPECT_EQ(fixture.logLinesWith("IPv6 cannot be held in"), 1u);

    // openvpn ends, and nft answers the hold's release.
    process->exit(0, SIGTERM);
    const auto heldNft = [&] {
        auto held = fixture.launcher->held();
        std::erase_if(held, [](const auto& one) {
            const auto& request = one->request();
            return request.program.filename() != "nft" || request.arguments.front() != "-f";
        });
        return held;
    };
    ASSERT_TRUE(corvantis::testing::eventually([&] { return heldNft().size() == 2; }));
    heldNft().back()->exit(0);
    ASSERT_TRUE(corvantis::testing::eventually([&] { return !replies->list().empty(); }));
    const auto all = replies->list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all.front().front(), "ended");
    EXPECT_NE(all.front().at(1).find("IPv6 cannot be held in"), std::string::npos) << all.front().at(1);
    EXPECT_EQ(fixture.read(resolver.etc), original);
}

TEST(TunnelNetwork, TheGuardLetsOutTheRenderedServerUntilTheApplicationLeavesItAndRoutesOpenNothing) {
    TunnelFixture fixture;
    const auto endpoints = fixture.configuration.guard.endpoints;
    fixture.run("route -n add -net 192.0.2.77 192.168.1.1");
    EXPECT_FALSE(std::filesystem::exists(endpoints));
    fixture.connect("");
    EXPECT_EQ(fixture.read(endpoints), "endpoint=198.51.100.1 udp 1194\n");
    // Another server's route going leaves this one.
    fixture.run("route -n delete 192.0.2.77 192.168.1.1");
    EXPECT_EQ(fixture.read(endpoints), "endpoint=198.51.100.1 udp 1194\n");
    // The application leaves the server (a release of the kill switch, a server switch) and,
    // engaging again while connected to it, routes it once more.
    fixture.run("route -n delete 198.51.100.1 192.168.1.1");
    EXPECT_EQ(fixture.read(endpoints), "");
    fixture.run("route -n add -net 198.51.100.1 192.168.1.1");
    EXPECT_EQ(fixture.read(endpoints), "endpoint=198.51.100.1 udp 1194\n");
    // A helper started again knows the current server.
    fixture.rebuild();
    fixture.run("route -n delete 198.51.100.1 192.168.1.1");
    EXPECT_EQ(fixture.read(endpoints), "");
}

}  // namespace
