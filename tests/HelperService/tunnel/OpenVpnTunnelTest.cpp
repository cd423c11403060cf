// The real helper runs the real openvpn in a client namespace against the testbed's OpenVPN
// server in a server namespace. The whole binary runs inside scripts/sandbox; elsewhere, or
// without the tun device or openvpn, every test skips and says why.

#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "support/HelperCalls.hpp"
#include "support/HelperProgram.hpp"
#include "support/Patience.hpp"
#include "support/ProgramRun.hpp"
#include "support/TemporaryFolder.hpp"
#include "testbed/helper/HelperDaemon.hpp"
#include "testbed/helper/Sandbox.hpp"
#include "testbed/openvpn/OpenVpnTestbed.hpp"
#include "testbed/openvpn/ServerNameInHosts.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

using corvantis::helper::HelperCall;
using corvantis::helper::HelperWireCodec::decodeTextArrayReply;
using corvantis::testbed::HelperDaemon;
using corvantis::testbed::OpenVpnTestbed;
using corvantis::testing::ReplyStream;
using corvantis::testing::TemporaryFolder;

namespace {

using Texts = std::vector<std::string>;

// Folds the two failure cases into a one-element marker, so callers can read element 0 either way.
// A missing reply (the stream closed) becomes "<connection closed>". A reply that fails to decode,
// or decodes to no array, becomes "<not a text array>".
Texts texts(const std::optional<nlohmann::json>& reply) {
    if (!reply) return {"<connection closed>"};
    auto decoded = decodeTextArrayReply(*reply);
    if (!decoded || !decoded.value()) return {"<not a text array>"};
    return *decoded.value();
}

// Each test builds its own temporary folder, testbed, server-name binding and helper daemon in
// SetUp. TearDown releases them in the reverse order.
class OpenVpnTunnel : public ::testing::Test {
protected:
    // Skips before building anything, either outside the sandbox or when the testbed reports a
    // reason it cannot run. The empty helper.conf, written with mode 0600, must exist before
    // startHelper names it with --config.
    void SetUp() override {
        if (!corvantis::testbed::inSandbox()) GTEST_SKIP() << "makes network namespaces: runs only through scripts/sandbox";
        if (auto reason = OpenVpnTestbed::unavailableBecause()) GTEST_SKIP() << *reason;
        auto made = OpenVpnTestbed::up(folder.path());
        ASSERT_TRUE(made) << made.error().message;
        testbed = std::move(made.value());
        auto named = corvantis::testbed::ServerNameInHosts::bind(folder.path());
        ASSERT_TRUE(named) << named.error().message;
        namedServer = std::move(named.value());
        ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(folder / "helper.conf", "", 0600));
        startHelper();
    }

    // The daemon runs in the client namespace, so its routes and tables land where clientRoutes
    // and ipv6Held look. The killed-helper test calls this a second time, on the same socket and
    // runtime folder, so the successor sees what the first helper left behind.
    void startHelper() {
        auto options = HelperDaemon::privateFilesIn(folder.path());
        options.insert(options.end(),
                       {"--config", (folder / "helper.conf").string(), "--bundle-resources", testbed->bundle().string(),
                        "--runtime-folder", runtime.string(), "--openvpn", "/usr/sbin/openvpn"});
        helper =
            std::make_unique<HelperDaemon>(corvantis::testing::helperProgram(), socket, options, testbed->inClientNamespace());
    }

    // The helper goes first, while the server and the name binding still exist, so it can end its
    // tunnel against a live testbed.
    void TearDown() override {
        helper.reset();
        namedServer.reset();
        testbed.reset();
    }

    // Asks the helper to run openvpn as the application does, with its private profile.
    std::unique_ptr<ReplyStream> runOpenVPN(const std::string& password) const {
        // The returned stream keeps the connection open, so later replies of the same run
        // ("connected", then "ended") arrive on it.
        const auto bundle = testbed->bundle();
        return std::make_unique<ReplyStream>(
            socket, HelperCall::runOpenVPN((bundle / "openvpn").string(), testbed->profile().string(), testbed->options().user,
                                           password, bundle.string(), true));
    }

    // Reads replies until an "ended" one; what came before it, in order, by their first element.
    static Texts kindsUntilEnded(ReplyStream& stream) {
        Texts kinds;
        // Stops at the first "ended". For example, replies "x" then "ended" give {"x","ended"}. If
        // the stream closes after "x", the result is {"x","<connection closed>"}.
        while (kinds.empty() || kinds.back() != "ended") {
            const auto reply = texts(stream.next());
            kinds.push_back(reply.at(0));
            // Without this break, a closed stream would yield the marker forever and the loop
            // would never see "ended".
            if (reply.at(0) == "<connection closed>") break;
        }
        return kinds;
    }

    // The processes whose command line names a run folder: the helper's openvpn runs.
    std::vector<pid_t> runProcesses() const {
        std::vector<pid_t> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const auto name = entry.path().filename().string();
            // Only all-digit entries in /proc are processes; other entries such as "self" or "sys"
            // are skipped.
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            const auto state = platform::foundation::FileSystem::readFile(entry.path() / "stat");
            // " Z " follows the closing parenthesis of the command name in stat for a zombie. An
            // openvpn that has exited but not yet been reaped would otherwise still count as
            // running.
            if (!state || state.value().find(") Z ") != std::string::npos) continue;
            const auto line = platform::foundation::FileSystem::readFile(entry.path() / "cmdline");
            // cmdline separates arguments with NUL bytes, but the runtime "openvpn-" prefix lies
            // inside one argument, so a plain substring search finds it.
            if (line && line.value().find((runtime / "openvpn-").string()) != std::string::npos) {
                found.push_back(std::stoi(name));
            }
        }
        return found;
    }

    // Whether the client namespace holds the helper's IPv6 hold table.
    bool ipv6Held() const {
        // nft exits non-zero when the table does not exist, so a successful exit means the
        // helper's hold table is present.
        return corvantis::testing::runProgram(
                   {"/usr/bin/env", testbed->inClientNamespace({"nft", "list", "table", "inet", "corvantis_tunnel_ipv6"}), {}})
            .exit.succeeded();
    }

    bool runFoldersLeft() const {
        std::error_code error;
        // The error_code overloads keep a missing or unreadable runtime folder from throwing;
        // either case counts as nothing left.
        return std::filesystem::exists(runtime, error) && !std::filesystem::is_empty(runtime, error);
    }

    TemporaryFolder folder;
    // socket and runtime are initialised from folder, which works only because folder is declared
    // above them and so is constructed first.
    std::filesystem::path socket = folder / "helper.sock";
    std::filesystem::path runtime = folder / "run";
    std::unique_ptr<OpenVpnTestbed> testbed;
    std::unique_ptr<corvantis::testbed::ServerNameInHosts> namedServer;
    std::unique_ptr<HelperDaemon> helper;
};

TEST_F(OpenVpnTunnel, TheTunnelComesUpThroughTheHelperAndGoesOnDisconnect) {
    auto stream = runOpenVPN(testbed->options().password);
    // A good run's first reply has three elements: the kind, openvpn's output so far, and the
    // tunnel gateway. A shorter reply fails the assert with its first two elements and the server
    // log.
    const auto first = texts(stream->next());
    ASSERT_EQ(first.size(), 3u) << first.at(0) << "\n" << (first.size() > 1 ? first[1] : "") << testbed->serverLog();
    EXPECT_EQ(first[0], "connected");
    // rfind with position 0 returning 0 is a starts-with test.
    EXPECT_EQ(first[1].rfind("OpenVPN ended with output:", 0), 0u);
    EXPECT_NE(first[1].find("add net 0.0.0.0: gateway 203.0.113.1\n"), std::string::npos) << first[1];
    EXPECT_NE(first[1].find("Initialization Sequence Completed"), std::string::npos);
    EXPECT_EQ(first[2], OpenVpnTestbed::tunnelGateway);
    EXPECT_NE(testbed->clientRoutes().find("dev tun"), std::string::npos) << testbed->clientRoutes();
    EXPECT_TRUE(runFoldersLeft());
    // openvpn holds the password in memory only: no file of the run has it.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime)) {
        const auto content = platform::foundation::FileSystem::readFile(entry.path());
        EXPECT_EQ(content ? content.value().find(testbed->options().password) : std::string::npos, std::string::npos)
            << entry.path();
    }

    corvantis::testing::callUntilDone(socket, HelperCall::disconnect());
    // After the disconnect, exactly one "ended" arrives with nothing before it, and the stream
    // then closes.
    EXPECT_EQ(kindsUntilEnded(*stream), Texts{"ended"});
    EXPECT_FALSE(stream->next().has_value());
    EXPECT_EQ(testbed->clientRoutes().find("dev tun"), std::string::npos) << testbed->clientRoutes();
    EXPECT_FALSE(runFoldersLeft());
}

TEST_F(OpenVpnTunnel, AWrongPasswordEnds) {
    auto stream = runOpenVPN("not the password");
    const auto first = texts(stream->next());
    // A refused login never reaches "connected": the first reply is already "ended", and its
    // output carries the server's refusal.
    ASSERT_EQ(first.at(0), "ended");
    EXPECT_NE(first.at(1).find("AUTH_FAILED"), std::string::npos) << first.at(1);
    EXPECT_EQ(testbed->clientRoutes().find("dev tun"), std::string::npos);
}

TEST_F(OpenVpnTunnel, KillingTheServerEndsTheRun) {
    auto stream = runOpenVPN(testbed->options().password);
    ASSERT_EQ(texts(stream->next()).at(0), "connected");
    testbed->killServer();
    // Other replies may come before "ended" after the server dies, so only the last kind is
    // checked.
    EXPECT_EQ(kindsUntilEnded(*stream).back(), "ended");
    // Draining until the connection closes means the checks below run only after the run's stream
    // is over.
    while (stream->next()) {
    }
    EXPECT_FALSE(runFoldersLeft());
    EXPECT_EQ(testbed->clientRoutes().find("dev tun"), std::string::npos) << testbed->clientRoutes();
}

TEST_F(OpenVpnTunnel, AHelperThatStopsEndsItsTunnelsFirst) {
    auto stream = runOpenVPN(testbed->options().password);
    ASSERT_EQ(texts(stream->next()).at(0), "connected");
    // No waiting follows: the routes and run folder must already be gone once the daemon's
    // destruction returns.
    helper.reset();
    EXPECT_EQ(testbed->clientRoutes().find("dev tun"), std::string::npos) << testbed->clientRoutes();
    EXPECT_FALSE(runFoldersLeft());
}

TEST_F(OpenVpnTunnel, AKilledHelpersTunnelEndsWithItAndTheNextHelperPutsTheNetworkBackAfterIt) {
    const auto resolver = folder / "resolv.conf";
    const std::string machines = "nameserver 192.0.2.53\n";
    // A known resolver content, so the test can see the tunnel's name server added during the run
    // and the exact original put back afterwards.
    ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(resolver, machines, 0644));
    auto stream = runOpenVPN(testbed->options().password);
    ASSERT_EQ(texts(stream->next()).at(0), "connected");
    // Exactly one live openvpn run before the kill, so the later empty list shows that it ended.
    ASSERT_EQ(runProcesses().size(), 1u);
    EXPECT_NE(platform::foundation::FileSystem::readFile(resolver).value().find(OpenVpnTestbed::tunnelNameServer),
              std::string::npos);
    EXPECT_TRUE(ipv6Held());

    // Killed, the helper takes its openvpn with it: no tunnel runs that nobody could stop.
    ::kill(helper->pid(), SIGKILL);
    helper.reset();
    // Polled, because openvpn and the kernel routes go away some time after the helper dies.
    EXPECT_TRUE(corvantis::testing::eventually([&] { return runProcesses().empty(); })) << "openvpn outlived its helper";
    EXPECT_TRUE(corvantis::testing::eventually([&] { return testbed->clientRoutes().find("dev tun") == std::string::npos; }))
        << testbed->clientRoutes();

    // The next helper finds no tunnel, and puts back what the killed one's tunnel had changed.
    std::filesystem::remove(socket);
    startHelper();
    // Answered once the start-up sweep is done.
    corvantis::testing::callUntilDone(socket,
                                      HelperCall::runCommand("scutil --dns | grep 'nameserver' | awk '{print $3}'", true));
    // Byte-for-byte the content written before the run.
    EXPECT_EQ(platform::foundation::FileSystem::readFile(resolver).value(), machines);
    EXPECT_FALSE(ipv6Held());
    EXPECT_FALSE(runFoldersLeft());
    EXPECT_TRUE(runProcesses().empty());
}

}  // namespace
