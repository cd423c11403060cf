// The leak probe itself, on a link that holds packets back: what leaves the client a second after
// it was sent is still counted in the phase that sent it. Runs only through scripts/sandbox.

#include "support/LinkLeakProbe.hpp"
#include "support/ProgramRun.hpp"
#include "testbed/helper/Sandbox.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <unistd.h>

using corvantis::testing::LinkLeakProbe;

namespace {

constexpr const char* client = "corv-probe-cli";
constexpr const char* server = "corv-probe-srv";
constexpr const char* serverAddress = "198.51.100.1";

platform::foundation::FinishedProcess ip(std::vector<std::string> arguments) {
    return corvantis::testing::runProgram({"/sbin/ip", std::move(arguments), {}});
}

class LinkLeakProbeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!corvantis::testbed::inSandbox()) GTEST_SKIP() << "makes network namespaces: runs only through scripts/sandbox";
        if (::access("/usr/sbin/tc", X_OK) != 0) GTEST_SKIP() << "tc is not installed (iproute2)";
        // The client's default routes lead over a veth to the server's namespace; the server's
        // link address is known in advance, so no lookup stands between a probe and the link.
        for (const auto& command : std::vector<std::vector<std::string>>{
                 {"netns", "add", client},
                 {"netns", "add", server},
                 {"-n", client, "link", "add", "corv-cli", "type", "veth", "peer", "name", "corv-srv", "address",
                  "02:00:00:00:00:01", "netns", server},
                 {"-n", client, "addr", "add", "198.51.100.2/24", "dev", "corv-cli"},
                 {"-n", client, "addr", "add", "2001:db8:64::2/64", "dev", "corv-cli", "nodad"},
                 {"-n", server, "addr", "add", std::string(serverAddress) + "/24", "dev", "corv-srv"},
                 {"-n", server, "addr", "add", "2001:db8:64::1/64", "dev", "corv-srv", "nodad"},
                 {"-n", client, "link", "set", "corv-cli", "up"},
                 {"-n", server, "link", "set", "corv-srv", "up"},
                 {"-n", client, "route", "add", "default", "via", serverAddress},
                 {"-n", client, "-6", "route", "add", "default", "via", "2001:db8:64::1"},
                 {"-n", client, "neigh", "replace", serverAddress, "lladdr", "02:00:00:00:00:01", "dev", "corv-cli", "nud",
                  "permanent"},
                 {"-n", client, "neigh", "replace", "2001:db8:64::1", "lladdr", "02:00:00:00:00:01", "dev", "corv-cli", "nud",
                  "permanent"}}) {
            const auto ran = ip(command);
            ASSERT_EQ(ran.exit.exitStatus, 0) << ::testing::PrintToString(command) << ran.standardError;
        }
        // 10,000 bytes a second out of the client: a burst of filler holds back what follows it.
        const auto shaped = corvantis::testing::runProgram(
            {"/sbin/ip",
             {"netns", "exec", client, "/usr/sbin/tc", "qdisc", "add", "dev", "corv-cli", "root", "tbf", "rate", "80kbit",
              "burst", "1600", "latency", "60s"},
             {}});
        ASSERT_EQ(shaped.exit.exitStatus, 0) << shaped.standardError;
        std::string problem;
        ASSERT_TRUE(probe.install(problem)) << problem;
    }

    void TearDown() override {
        ip({"netns", "del", client});
        ip({"netns", "del", server});
    }

    LinkLeakProbe probe{server, "corv-srv", client, {{"filler", std::string("ip daddr ") + serverAddress + " udp dport 7"}}};
};

TEST_F(LinkLeakProbeTest, APhaseCountsProbesThatCrossASecondAfterTheyWereSent) {
    // Twenty-four kilobytes of filler ahead of the probes: 2.4 s of the link, so that more than a
    // second of it is still queued when the probes leave even where the filler's shell is slow to end.
    const auto filled = corvantis::testing::runProgram(
        {"/sbin/ip",
         {"netns", "exec", client, "/bin/bash", "-c",
          std::string("for i in $(seq 24); do printf '%1000s' x > /dev/udp/") + serverAddress + "/7; done"},
         {}});
    ASSERT_EQ(filled.exit.exitStatus, 0) << filled.standardError;
    const auto start = std::chrono::steady_clock::now();
    const auto counts = probe.probeFor(std::chrono::milliseconds(1));  // one round
    const auto took = std::chrono::steady_clock::now() - start;

    EXPECT_GE(took, std::chrono::seconds(1)) << "the link did not hold the probes back, so this proves nothing";
    EXPECT_TRUE(LinkLeakProbe::everyKindSeen(counts)) << LinkLeakProbe::describe(counts);
    EXPECT_GT(LinkLeakProbe::leaks(counts), 0) << LinkLeakProbe::describe(counts);
}

}  // namespace
