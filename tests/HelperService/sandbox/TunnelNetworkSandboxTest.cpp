// What a tunnel holds of the system's network while other programs change it, with real files,
// the real nft and the real process launcher inside scripts/sandbox: a resolver file renamed
// over the tunnel's, a resolver manager that puts its own back every time, a resolver file that
// is a link into /run, a firewall flushed. Outside the sandbox every test skips.

#include "HelperService/CorvantisHelper/FileChangeWatch.hpp"
#include "HelperService/CorvantisHelper/GuardInputs.hpp"
#include "HelperService/CorvantisHelper/TunnelNetwork.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/PosixProcessLauncher.hpp"
#include "support/Patience.hpp"
#include "support/ProgramRun.hpp"
#include "support/RecordingHelperLog.hpp"
#include "support/TemporaryFolder.hpp"
#include "support/VirtualTime.hpp"
#include "testbed/helper/Sandbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <sys/stat.h>

using corvantis::helper::HelperConfiguration;
using corvantis::helper::Ipv4Address;
using corvantis::helper::TunnelIpv6Hold;
using corvantis::helper::TunnelNetwork;
using corvantis::helper::TunnelPush;
using corvantis::helper::TunnelResolver;
using corvantis::testing::eventually;
using corvantis::testing::TemporaryFolder;
namespace FileSystem = platform::foundation::FileSystem;

namespace {

// The helper is to notice within a second.
constexpr std::chrono::milliseconds aSecond{1000};

std::string contentOf(const std::filesystem::path& path) {
    const auto read = FileSystem::readFile(path);
    return read ? read.value() : std::string("(unreadable)");
}

bool isLink(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

platform::foundation::FinishedProcess nft(std::vector<std::string> arguments) {
    return corvantis::testing::runProgram({"/usr/sbin/nft", std::move(arguments), {}});
}

bool holdStands() {
    const auto listed = nft({"list", "table", "inet", TunnelIpv6Hold::tableName});
    return listed.exit.succeeded() && listed.standardOutput == TunnelIpv6Hold::tableText();
}

class TunnelNetworkSandbox : public ::testing::Test {
protected:
    void SetUp() override {
        if (!corvantis::testbed::inSandbox()) GTEST_SKIP() << "changes the firewall: runs only through scripts/sandbox";
        ASSERT_TRUE(FileSystem::createDirectories(folder / "etc", 0755));
        configuration.resolver.etc = folder / "etc" / "resolv.conf";
        configuration.resolver.var = configuration.resolver.etc;
        configuration.resolver.backup = folder / "resolv.backup";
        configuration.resolver.beforeTunnel = folder / "state" / "resolv.conf.before-tunnel";
        configuration.resolver.resolvedSocket = folder / "no-resolved";
        push.link = "tun0";
        push.nameServers = {*Ipv4Address::parse("10.8.0.1")};
        push.domains = {"corvantis.test"};
    }

    void TearDown() override {
        network.reset();
        if (corvantis::testbed::inSandbox()) nft({"flush", "ruleset"});
    }

    std::unique_ptr<TunnelNetwork> makeNetwork() {
        return std::make_unique<TunnelNetwork>(configuration, platform::foundation::PosixProcessLauncher::shared(), log);
    }

    // What a DHCP client does with a new lease: a new file renamed over the resolver file.
    void renewLease(const std::string& content) {
        const auto fresh = folder / "etc" / "resolv.conf.dhclient-new";
        ASSERT_TRUE(FileSystem::writeFileAtomically(fresh, content, 0644));
        ASSERT_EQ(std::rename(fresh.c_str(), configuration.resolver.etc.c_str()), 0);
    }

    TemporaryFolder folder;
    HelperConfiguration configuration;
    TunnelPush push;
    std::shared_ptr<corvantis::testing::RecordingHelperLog> log = std::make_shared<corvantis::testing::RecordingHelperLog>();
    std::unique_ptr<TunnelNetwork> network;
    const int run = 0;
};

TEST_F(TunnelNetworkSandbox, AResolverFileRenamedOverTheTunnelsIsReplacedAtOnceAndComesBackWhenTheTunnelEnds) {
    const auto& etc = configuration.resolver.etc;
    ASSERT_TRUE(FileSystem::writeFileAtomically(etc, "nameserver 192.0.2.1\n", 0644));
    network = makeNetwork();
    ASSERT_TRUE(network->tunnelUp(&run, push));
    const auto tunnels = TunnelResolver::fileText(push);
    ASSERT_EQ(contentOf(etc), tunnels);

    for (const char* lease : {"nameserver 192.0.2.53\n", "# renewed\nnameserver 192.0.2.54\n"}) {
        renewLease(lease);
        EXPECT_TRUE(eventually([&] { return contentOf(etc) == tunnels; }, aSecond)) << lease;
    }
    // Removed outright, it is back too.
    ASSERT_EQ(std::remove(etc.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return contentOf(etc) == tunnels; }, aSecond));
    renewLease("nameserver 192.0.2.55\n");
    EXPECT_TRUE(eventually([&] { return contentOf(etc) == tunnels; }, aSecond));
    // The machine's resolvers are the last lease's.
    EXPECT_EQ(network->resolver().fileOutsideTunnel().value(), "nameserver 192.0.2.55\n");

    network->tunnelDown(&run);
    EXPECT_EQ(contentOf(etc), "nameserver 192.0.2.55\n");
    EXPECT_FALSE(std::filesystem::exists(configuration.resolver.beforeTunnel));
}

TEST_F(TunnelNetworkSandbox, AgainstAManagerThatPutsItsFileBackEveryTimeTheHelperBacksOffAndTheGuardKeepsTheTunnelsServers) {
    // The helper's pauses run on a clock that moves only when the test says so.
    corvantis::testing::VirtualTime time;
    const auto& etc = configuration.resolver.etc;
    const std::string managers = "# Generated by NetworkManager\nnameserver 192.0.2.1\n";
    ASSERT_TRUE(FileSystem::writeFileAtomically(etc, managers, 0644));
    network = makeNetwork();
    ASSERT_TRUE(network->tunnelUp(&run, push));
    ASSERT_EQ(contentOf(etc), TunnelResolver::fileText(push));

    // The other manager: whenever the file is not its own, it renames its own over it at once.
    std::atomic<int> reputs = 0;
    auto manager = corvantis::helper::FileChangeWatch::start({etc}, [&] {
        if (contentOf(etc) == managers) return;
        ++reputs;
        renewLease(managers);
    });
    ASSERT_TRUE(manager);
    ++reputs;
    renewLease(managers);
    const auto linesWith = [&](const std::string& text) {
        const auto lines = log->lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    };
    const std::string backOff = "Another program keeps putting its resolver file in place of the tunnel's";
    // Each pause is one line; with the clock standing still the helper can write again only once
    // a pause it announced has run out, so the count of writes is final when that line is heard.
    const auto pauseHeard = [&](int pauses) { return eventually([&] { return linesWith(backOff) >= pauses || reputs > 20; }); };
    int pauses = 1;
    ASSERT_TRUE(pauseHeard(pauses));
    std::chrono::seconds fought{0};
    while (fought < std::chrono::seconds(10)) {
        ASSERT_LE(reputs.load(), 20) << "the helper rewrote the file " << reputs.load() << " times in " << fought.count() << " s";
        const auto lines = log->lines();
        const auto last = std::find_if(lines.rbegin(), lines.rend(),
                                       [&](const std::string& line) { return line.find(backOff) != std::string::npos; });
        std::smatch pause;
        ASSERT_TRUE(std::regex_search(*last, pause, std::regex("leaves it for ([0-9]+) s"))) << *last;
        time.advance(std::chrono::seconds(std::stoi(pause[1])));
        fought += std::chrono::seconds(std::stoi(pause[1]));
        ASSERT_TRUE(pauseHeard(++pauses));
    }
    const int rewrites = reputs;
    EXPECT_LE(rewrites, 20) << "in " << fought.count() << " s of fighting";
    // A line for each of the first replacements, answered at once, then one per pause, not one per write.
    EXPECT_EQ(linesWith("Another program replaced the resolver file"), static_cast<int>(TunnelResolver::freeRewrites));
    EXPECT_EQ(linesWith(backOff), pauses);
    std::printf("against a manager that puts its file back every time: %d writes and %d pauses in %lld s\n", rewrites, pauses,
                static_cast<long long>(fought.count()));
    // The log says what can be told of the other file.
    EXPECT_TRUE(log->mentions("a file of uid 0 whose first line reads \"# Generated by NetworkManager\""));
    // The fight costs names, never privacy: the guard still lets DNS out only to the tunnel's.
    corvantis::helper::GuardInputPaths guard;
    guard.tunnelNameServers = corvantis::helper::GuardInputs::tunnelNameServersBeside(configuration.guard.endpoints);
    EXPECT_EQ(corvantis::helper::GuardInputs::tunnelNameServers(guard), std::vector<std::string>{"10.8.0.1"});

    // The tunnel ends during a pause: the other manager's file has the last word.
    manager.value().reset();
    network->tunnelDown(&run);
    EXPECT_EQ(contentOf(etc), managers);
    EXPECT_FALSE(std::filesystem::exists(configuration.resolver.beforeTunnel));
}

TEST_F(TunnelNetworkSandbox, AResolverFileLinkedIntoRunGetsTheTunnelsNameServersAndTheSameLinkBackAfterAnyEnd) {
    const auto& etc = configuration.resolver.etc;
    const auto target = folder / "run" / "resolvconf" / "resolv.conf";
    ASSERT_TRUE(FileSystem::createDirectories(target.parent_path(), 0755));
    const std::string lan = "# Generated by resolvconf\nnameserver 192.0.2.1\n";
    ASSERT_TRUE(FileSystem::writeFileAtomically(target, lan, 0644));
    // As resolvconf makes it: a relative link.
    const std::string link = "../run/resolvconf/resolv.conf";
    ASSERT_EQ(::symlink(link.c_str(), etc.c_str()), 0);
    const auto linkIsBack = [&] { return isLink(etc) && std::filesystem::read_symlink(etc) == link && contentOf(target) == lan; };

    network = makeNetwork();
    ASSERT_TRUE(network->tunnelUp(&run, push));
    EXPECT_FALSE(isLink(etc));
    EXPECT_EQ(contentOf(etc), TunnelResolver::fileText(push));
    EXPECT_EQ(contentOf(target), lan) << "the link's target is never written";
    EXPECT_EQ(network->resolver().fileOutsideTunnel().value(), lan);
    network->tunnelDown(&run);
    EXPECT_TRUE(linkIsBack());

    // A helper killed while the tunnel was up: the next one's start puts the link back.
    ASSERT_TRUE(network->tunnelUp(&run, push));
    network.reset();
    ASSERT_FALSE(isLink(etc));
    network = makeNetwork();
    network->sweep();
    EXPECT_TRUE(linkIsBack());
    EXPECT_FALSE(std::filesystem::exists(configuration.resolver.beforeTunnel));

    // A link another program puts in the tunnel's file's place while it is up comes back at the end.
    ASSERT_TRUE(network->tunnelUp(&run, push));
    const auto renewed = folder / "etc" / "resolv.conf.new";
    ASSERT_EQ(::symlink(link.c_str(), renewed.c_str()), 0);
    ASSERT_EQ(std::rename(renewed.c_str(), etc.c_str()), 0);
    EXPECT_TRUE(eventually([&] { return !isLink(etc) && contentOf(etc) == TunnelResolver::fileText(push); }, aSecond));
    network->tunnelDown(&run);
    EXPECT_TRUE(linkIsBack());
}

TEST_F(TunnelNetworkSandbox, TheIpv6HoldIsBackWithinASecondOfAFlushedRulesetAndGoneWithTheTunnel) {
    ASSERT_TRUE(FileSystem::writeFileAtomically(configuration.resolver.etc, "nameserver 192.0.2.1\n", 0644));
    network = makeNetwork();
    ASSERT_TRUE(network->tunnelUp(&run, push));
    ASSERT_TRUE(holdStands());
    for (int flush = 0; flush < 3; ++flush) {
        ASSERT_TRUE(nft({"flush", "ruleset"}).exit.succeeded());
        EXPECT_TRUE(eventually(holdStands, aSecond)) << "flush " << flush;
    }
    // A rule taken out of the table is a change too.
    ASSERT_TRUE(nft({"flush", "chain", "inet", TunnelIpv6Hold::tableName, "output"}).exit.succeeded());
    EXPECT_TRUE(eventually(holdStands, aSecond));
    EXPECT_TRUE(log->mentions("Another firewall change took the IPv6 hold away: putting it back"));

    network->tunnelDown(&run);
    EXPECT_FALSE(nft({"list", "table", "inet", TunnelIpv6Hold::tableName}).exit.succeeded());
    // With the tunnel down nothing watches: a table of another program's stays the only one.
    ASSERT_TRUE(nft({"add", "table", "inet", "another"}).exit.succeeded());
    EXPECT_EQ(nft({"list", "tables"}).standardOutput, "table inet another\n");
}

// nft lists nothing in time as the tunnel ends: the hold goes all the same, by its name.
TEST_F(TunnelNetworkSandbox, TheIpv6HoldGoesWithTheTunnelEvenWhenNftListsNothingInTime) {
    const auto listingHangs = folder / "nft-listing-hangs";
    configuration.tools.nft = folder / "nft";
    ASSERT_TRUE(FileSystem::writeFileAtomically(
        configuration.tools.nft,
        "#!/bin/sh\n[ \"$1\" = list ] && [ -e " + listingHangs.string() + " ] && exec sleep 1000\nexec /usr/sbin/nft \"$@\"\n",
        0755));
    ASSERT_TRUE(FileSystem::writeFileAtomically(configuration.resolver.etc, "nameserver 192.0.2.1\n", 0644));
    network = makeNetwork();
    ASSERT_TRUE(network->tunnelUp(&run, push));
    ASSERT_TRUE(holdStands());
    ASSERT_TRUE(FileSystem::writeFileAtomically(listingHangs, "", 0644));
    network->tunnelDown(&run);
    ASSERT_EQ(std::remove(listingHangs.c_str()), 0);
    EXPECT_FALSE(nft({"list", "table", "inet", TunnelIpv6Hold::tableName}).exit.succeeded()) << "IPv6 is still held";
}

}  // namespace
