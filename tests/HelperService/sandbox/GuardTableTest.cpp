// Runs the kill-switch guard for real inside scripts/sandbox, with the real nft (or a stand-in in
// front of it), and checks the table it keeps in the namespace's own firewall. Outside the
// sandbox every test skips.

#include "HelperService/CorvantisHelper/GuardNameServersFile.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "support/GuardProcess.hpp"
#include "support/Patience.hpp"
#include "support/ProgramRun.hpp"
#include "support/RecordingHelperLog.hpp"
#include "support/TemporaryFolder.hpp"
#include "testbed/helper/Sandbox.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <unistd.h>

using corvantis::testing::eventually;
using corvantis::testing::GuardProcess;
using corvantis::testing::TemporaryFolder;
namespace FileSystem = platform::foundation::FileSystem;

namespace {

constexpr const char* realNft = "/usr/sbin/nft";

std::string listedTable() {
    return GuardProcess::listedTable(realNft);
}

int runNft(std::vector<std::string> arguments) {
    return corvantis::testing::runProgram({realNft, std::move(arguments), {}}).exit.exitStatus;
}

class GuardTable : public ::testing::Test {
protected:
    void SetUp() override {
        if (!corvantis::testbed::inSandbox()) GTEST_SKIP() << "changes the firewall: runs only through scripts/sandbox";
        if (::access(realNft, X_OK) != 0) GTEST_SKIP() << "nft is not installed";
        runNft({"flush", "ruleset"});
        ASSERT_TRUE(FileSystem::writeFileAtomically(keyFile, "gateway=192.0.2.1\nengaged=1\n", 0600));
        ASSERT_TRUE(FileSystem::writeFileAtomically(resolver, "nameserver 192.0.2.1\nnameserver 9.9.9.9\n", 0644));
    }

    void TearDown() override {
        guard_.reset();
        if (corvantis::testbed::inSandbox()) runNft({"flush", "ruleset"});
    }

    // The guard as its unit runs it, its log (standard error) in a file of the test's.
    void startGuard(const std::filesystem::path& nft) {
        guard_.emplace(GuardProcess::Files{
            .keyFile = keyFile, .endpoints = endpoints, .nft = nft, .resolvConf = resolver, .log = folder / "guard.log"});
    }

    std::string guardLog() const {
        auto content = FileSystem::readFile(folder / "guard.log");
        return content ? content.value() : std::string();
    }

    // The table back after `remove` within a second (times the machine's patience).
    void expectPutBackAfter(const std::vector<std::string>& remove, const std::string& mark) {
        const auto removed = std::chrono::steady_clock::now();
        ASSERT_EQ(runNft(remove), 0);
        EXPECT_TRUE(eventually([&] { return listedTable().find(mark) != std::string::npos; }, std::chrono::seconds(1)))
            << "not back after " << remove[0] << "\n"
            << guardLog();
        std::printf("the guard's table was back %.0f ms after %s\n",
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - removed).count(),
                    remove[0].c_str());
    }

    TemporaryFolder folder;
    std::filesystem::path keyFile = folder / "gateway.conf";
    std::filesystem::path endpoints = folder / "endpoints";
    std::filesystem::path resolver = folder / "resolv.conf";

private:
    std::optional<GuardProcess> guard_;
};

// Another program deletes the table just after the guard made it and before the guard looked at
// it (an nft slow to list, the first time): the guard never takes the absence for its own table.
TEST_F(GuardTable, ATableDeletedBetweenItsMakingAndItsCheckIsPutBack) {
    const auto listing = folder / "listing";
    const auto go = folder / "go";
    ASSERT_TRUE(FileSystem::writeFileAtomically(folder / "nft",
                                                "#!/bin/sh\ncase \" $* \" in *\" list \"*)\n  if [ ! -e " + go.string() +
                                                    " ]; then\n    touch " + listing.string() + "\n    i=0; while [ ! -e " +
                                                    go.string() +
                                                    " ] && [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done\n  fi;;\nesac\n"
                                                    "exec " +
                                                    realNft + " \"$@\"\n",
                                                0755));
    startGuard(folder / "nft");
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(listing); })) << guardLog();
    ASSERT_EQ(runNft({"delete", "table", "inet", "corvantis_guard"}), 0);
    const auto deleted = std::chrono::steady_clock::now();
    ASSERT_TRUE(FileSystem::writeFileAtomically(go, "", 0644));
    EXPECT_TRUE(eventually([] { return listedTable().find("policy drop;") != std::string::npos; }, std::chrono::seconds(1)))
        << guardLog();
    std::printf("the guard's table was back %.0f ms after its deletion\n",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - deleted).count());
    // And every time after.
    expectPutBackAfter({"flush", "ruleset"}, "policy drop;");
    expectPutBackAfter({"delete", "table", "inet", "corvantis_guard"}, "policy drop;");
}

// Thousands of name servers (a hostile server's push becomes the resolver file) are far more
// than a pipe holds: the rules reach nft whole, and stand again after a firewall reload.
TEST_F(GuardTable, ThousandsOfNameServersStandAlsoAfterAFlush) {
    for (const int count : {3000, 10000}) {
        SCOPED_TRACE(count);
        std::string file;
        for (int index = 0; index < count; ++index) {
            file += "nameserver 10." + std::to_string(index / 65536 + 100) + "." + std::to_string(index / 256 % 256) + "." +
                    std::to_string(index % 256) + "\n";
        }
        ASSERT_TRUE(FileSystem::writeFileAtomically(resolver, file, 0644));
        const std::string last = "10.100." + std::to_string((count - 1) / 256 % 256) + "." + std::to_string((count - 1) % 256);
        startGuard(realNft);
        EXPECT_TRUE(eventually([&] { return listedTable().find(last) != std::string::npos; })) << guardLog();
        EXPECT_NE(listedTable().find("policy drop;"), std::string::npos);
        expectPutBackAfter({"flush", "ruleset"}, last);
        TearDown();
    }
}

// An nft that refuses the guard's rules (here: any with DNS in them) leaves no open firewall:
// the guard holds everything back but loopback, and says why.
TEST_F(GuardTable, RulesNftRefusesLeaveEverythingHeldBackAndALogLine) {
    const std::string nft = realNft;
    ASSERT_TRUE(FileSystem::writeFileAtomically(folder / "nft",
                                                "#!/bin/sh\n"
                                                "case \" $* \" in *\" -f \"*)\n"
                                                "  script=$(cat)\n"
                                                "  case \"$script\" in *\"dport 53\"*) echo 'Error: refused' >&2; exit 1;; esac\n"
                                                "  printf '%s\\n' \"$script\" | " +
                                                    nft +
                                                    " \"$@\"\n"
                                                    "  exit $?;;\n"
                                                    "esac\n"
                                                    "exec " +
                                                    nft + " \"$@\"\n",
                                                0755));
    startGuard(folder / "nft");
    EXPECT_TRUE(eventually([] { return listedTable().find("policy drop;") != std::string::npos; })) << guardLog();
    const auto table = listedTable();
    std::size_t accepts = 0;
    for (auto at = table.find("accept"); at != std::string::npos; at = table.find("accept", at + 1)) ++accepts;
    EXPECT_EQ(accepts, 2u) << "only loopback is let out, in each chain: " << table;
    EXPECT_NE(table.find("oifname \"lo\" accept"), std::string::npos) << table;
    EXPECT_NE(guardLog().find("The guard holds everything back but loopback"), std::string::npos) << guardLog();
    EXPECT_NE(guardLog().find("Error: refused"), std::string::npos) << guardLog();
    expectPutBackAfter({"flush", "ruleset"}, "policy drop;");
}

// Before a tunnel the system's resolvers answer; once the helper hands the tunnel's name servers
// over, DNS leaves for those alone, and once it takes them back the system's answer again.
TEST_F(GuardTable, WhileATunnelIsUpDnsLeavesOnlyForItsNameServers) {
    startGuard(realNft);
    // Whether the guard's DNS rule names exactly `servers`, as nft lists them.
    const auto dnsGoesTo = [](const std::vector<std::string>& servers) {
        return eventually([&] {
            const auto table = listedTable();
            const auto start = table.find("ip daddr ");
            const auto rule = start == std::string::npos ? std::string() : table.substr(start, table.find('\n', start) - start);
            if (rule.find("th dport 53") == std::string::npos) return false;
            std::size_t named = 0;
            for (const auto& server : servers) named += rule.find(server) != std::string::npos ? 1 : 0;
            // One comma between each two servers, one in "{ tcp, udp }".
            return named == servers.size() &&
                   static_cast<std::size_t>(std::count(rule.begin(), rule.end(), ',')) == servers.size();
        });
    };
    EXPECT_TRUE(dnsGoesTo({"192.0.2.1", "9.9.9.9"})) << listedTable();
    const corvantis::helper::GuardNameServersFile handedOver(folder / "endpoints.nameservers",
                                                             std::make_shared<corvantis::testing::RecordingHelperLog>());
    handedOver.use({*corvantis::helper::Ipv4Address::parse("10.8.0.1")});
    EXPECT_TRUE(dnsGoesTo({"10.8.0.1"})) << listedTable();
    EXPECT_EQ(listedTable().find("9.9.9.9"), std::string::npos) << listedTable();
    EXPECT_EQ(listedTable().find("192.0.2.1"), std::string::npos) << listedTable();
    handedOver.clear();
    EXPECT_TRUE(dnsGoesTo({"192.0.2.1", "9.9.9.9"})) << listedTable();
}

}  // namespace
