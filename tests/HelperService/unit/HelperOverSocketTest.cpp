/*
 * Drives the helper through a real Unix-domain socket rather than by direct calls. SocketFixture
 * builds the helper from the shared fixture, points its route tool at a scripted ip, and listens
 * on helper.sock inside the fixture folder. Calls come from this process through call(), which
 * keeps only the first reply, or from a separate client program started by runClient. runClient
 * can run that client under another uid through setpriv, and tests that need this skip unless run
 * as root. Tests invalidate the listener before they read the launcher's launches or the log.
 */
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "platform/xpc/UnixSocketAddress.hpp"
#include "platform/xpc/XpcClientConnection.hpp"
#include "platform/xpc/XpcListener.hpp"
#include "support/HelperCalls.hpp"
#include "support/HelperFixture.hpp"
#include "support/Patience.hpp"
#include "support/ProgramRun.hpp"
#include "testbed/helper/ReachableCopy.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <future>
#include <mutex>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using corvantis::helper::HelperCall;
using corvantis::testing::HelperFixture;
using corvantis::testing::ReplyStream;
using namespace std::chrono_literals;
namespace HelperWireCodec = corvantis::helper::HelperWireCodec;
namespace xpc = platform::xpc;

namespace {

// The other user's uid and gid in these tests; the log texts checked below name it as uid 65534.
constexpr uid_t nobody = 65534;

// Holds the socket path and the listener serving the fixture's helper; each listen() replaces the
// listener instead of adding a second one.
struct SocketFixture : HelperFixture {
    std::filesystem::path socket = folder / "helper.sock";
    std::unique_ptr<xpc::XpcListener> listener;

    SocketFixture() {
        ::chmod(folder.path().c_str(), 0755);
        // Route lines run a program the tests can hold and script.
        configuration.tools.ip = "/sbin/ip";
        // Rebuilds the helper so the changed ip path takes effect before the listener is handed
        // that helper.
        rebuild();
        listen();
    }
    void listen() {
        // Destroys the earlier listener on the same socket path before listening again;
        // AConfiguredUserIsServedAndActsAsItself calls listen() a second time after rebuild().
        listener.reset();
        listener = std::move(xpc::XpcListener::listen(socket).value());
        // The listener is given the helper that exists at this moment, so a test that calls
        // rebuild() also calls listen() to have the new helper take calls.
        listener->resume(helper);
    }

    // One call from this process; the first reply's text, or no value when none came.
    std::optional<nlohmann::json> call(const HelperCall& call) const {
        auto connection = xpc::XpcClientConnection::connect(socket);
        EXPECT_TRUE(connection);
        EXPECT_TRUE(connection.value().send(HelperWireCodec::encodeCall(call)));
        // Waits within patience(60s); a call the helper answers without a reply yields no value
        // here, and tests compare that with std::nullopt.
        auto reply = connection.value().receiveFirstReply(corvantis::testing::patience(60s));
        EXPECT_TRUE(reply);
        // A failed receive and a call with no reply both reach the caller as std::nullopt.
        return reply ? reply.value() : std::nullopt;
    }
};

// The test client in a process of its own, as `uid` when that is not the test's own user.
platform::foundation::FinishedProcess runClient(const std::filesystem::path& socket, const HelperCall& call, uid_t uid) {
    // The client gets two arguments: the socket path and the call's wire JSON as text.
    platform::foundation::ProcessRequest request{
        CORVANTIS_HELPER_TEST_CLIENT, {socket.string(), HelperWireCodec::encodeCall(call).dump()}, {}};
    if (uid != ::geteuid()) {
        // A copy beside the socket: the build tree may lie where only root can reach.
        const auto copy = corvantis::testbed::ReachableCopy::in(socket.parent_path() / "programs");
        // If copying failed, client holds the copy's error, so the expectation below prints the
        // reason.
        const auto client = copy ? copy.value().program(request.program, request.program.filename()) : copy.error();
        EXPECT_TRUE(client) << client.error().message;
        const std::string id = std::to_string(uid);
        // Puts the setpriv options and the client path in front, giving, for nobody, setpriv
        // --reuid=65534 --regid=65534 --clear-groups <client> <socket> <json>; without a copy the
        // build-tree path is used.
        request.arguments.insert(request.arguments.begin(), {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                                             client ? client.value().string() : request.program.string()});
        request.program = "/usr/bin/setpriv";
    }
    // Runs to completion and returns the exit status and standard output for the test to check.
    return corvantis::testing::runProgram(request);
}

TEST(CorvantisHelperOverSocket, AnAllowedClientProcessGetsTheFirstReply) {
    SocketFixture fixture;
    // The fake ip produces two pieces of output and exits with 0; the client prints only the first
    // reply, as one JSON line.
    fixture.launcher->script("ip", {{"first", "second"}, {}, 0});
    const auto run = runClient(fixture.socket, HelperCall::runCommand("route -n add default 192.168.1.1", true), ::geteuid());
    EXPECT_EQ(run.exit.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "{\"reply\":\"first\"}\n");
}

TEST(CorvantisHelperOverSocket, APeerWithADisallowedUidGetsNothingAndNothingRuns) {
    // setpriv can change to another uid only when the test itself runs as root.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user with setpriv";
    SocketFixture fixture;
    const auto run = runClient(fixture.socket, HelperCall::runCommand("route -n add default 192.168.1.1", true), nobody);
    // The refused client exits with a non-zero status and prints nothing.
    EXPECT_NE(run.exit.exitStatus, 0);
    EXPECT_EQ(run.standardOutput, "");
    // The listener is invalidated before the launcher and the log are read.
    fixture.listener->invalidate();
    EXPECT_TRUE(fixture.launcher->launches().empty());
    EXPECT_TRUE(fixture.log->mentions("Refused a connection from uid 65534"));
}

TEST(CorvantisHelperOverSocket, AFloodOfRefusedConnectionsWritesTwoLines) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    SocketFixture fixture;
    // The address is built before fork() so the child only has to call socket, connect and close.
    const auto address = xpc::unixSocketAddress(fixture.socket).value();
    constexpr int attempts = 10'000;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe in the child of a process with threads.
        if (::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0) ::_exit(2);
        for (int attempt = 0; attempt < attempts; ++attempt) {
            const int connection = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (connection < 0 || ::connect(connection, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
                ::_exit(3);
            }
            ::close(connection);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Any status other than a clean 0 means the child did not make all 10,000 connections, and the
    // log check below would mean nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // Connections are taken in turn: once this one is served, every refused one has been seen.
    fixture.call(HelperCall::runCommand("route -n add default 192.168.1.1", true));
    fixture.listener->invalidate();

    // Collects, in log order, every log line that names uid 65534.
    std::vector<std::string> aboutNobody;
    for (const auto& line : fixture.log->lines()) {
        if (line.find("uid 65534") != std::string::npos) aboutNobody.push_back(line);
    }
    const std::string reason = ": the service does not serve that user";
    // 10,000 refusals give one line for the first and one summary for the other 10,000 - 1 = 9999,
    // both carrying the same reason.
    EXPECT_EQ(aboutNobody, (std::vector<std::string>{"Refused a connection from uid 65534" + reason,
                                                     "Refused 9999 more connections from uid 65534 within 60 s" + reason}));
    const auto lines = fixture.log->lines();
    // Refused connections write no "new incoming connection" line, so the only one comes from the
    // call used as a barrier.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "new incoming connection"), 1) << "only the served call's";
    // Prints the count with the test output; it is 2 for 10000 refusals when the expectation
    // holds.
    std::printf("helper log lines for %d refused connections: %zu\n", attempts, aboutNobody.size());
}

TEST(CorvantisHelperOverSocket, AConfiguredUserIsServedAndActsAsItself) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user with setpriv";
    SocketFixture fixture;
    // Lets nobody's uid through, then rebuilds the helper and listens again so the listener serves
    // a helper that carries the new list.
    fixture.configuration.allowedUids = {nobody};
    fixture.rebuild();
    fixture.listen();
    const auto run = runClient(fixture.socket,
                               HelperCall::runCommand("osascript -e 'tell application \"System Events\" to delete "
                                                      "login item \"Corvantis VPN\"'",
                                                      true),
                               nobody);
    EXPECT_EQ(run.exit.exitStatus, 0);
    // The helper asked about exactly one account while serving the call: the caller's uid.
    EXPECT_EQ(fixture.accountsAsked->list(), (std::vector<uid_t>{nobody}));
}

TEST(CorvantisHelperOverSocket, TwoClientsAreServedAtTheSameTime) {
    SocketFixture fixture;
    // The first route command can only finish once the second one has started.
    std::promise<void> secondStarted;
    // A shared future is copied into the launch callback, which can run on either call's thread.
    auto started = secondStarted.get_future().share();
    std::atomic<int> launches{0};
    // Runs once per launch. The first launch waits for the second to begin and the second releases
    // it, so serving one call at a time would leave the first waiting out its patience and failing
    // the expectation.
    fixture.launcher->onLaunch([&, started](const platform::foundation::ProcessRequest&) {
        // fetch_add returns the count before the increment, so 0 marks the first launch.
        if (launches.fetch_add(1) == 0) {
            EXPECT_EQ(started.wait_for(corvantis::testing::patience(60s)), std::future_status::ready)
                << "the second call waited for the first";
        } else {
            secondStarted.set_value();
        }
    });
    auto first = std::async(std::launch::async, [&] {
        return fixture.call(HelperCall::runCommand("route -n add -net 203.0.113.7 192.168.1.1", true));
    });
    auto second = std::async(std::launch::async, [&] {
        return fixture.call(HelperCall::runCommand("route -n add -net 203.0.113.8 192.168.1.1", true));
    });
    // The fake ip has no script here, so both calls answer with an empty reply text.
    EXPECT_EQ(first.get(), (nlohmann::json{{"reply", ""}}));
    EXPECT_EQ(second.get(), (nlohmann::json{{"reply", ""}}));
    EXPECT_EQ(fixture.launcher->launches().size(), 2u);
}

TEST(CorvantisHelperOverSocket, CallsWithoutReplyOrThatNeverReplyCloseWithoutAReply) {
    SocketFixture fixture;
    // toggleIpv6 answers without a reply.
    EXPECT_EQ(fixture.call(HelperCall::toggleIpv6(true, true)), std::nullopt);
    // A call that asks for no reply closes without one, but its command still runs.
    EXPECT_EQ(fixture.call(HelperCall::runCommand("route -n add default 192.168.1.1", false)), std::nullopt);
    // Counted before the reboot call: the two calls above launched one program between them.
    EXPECT_EQ(fixture.launcher->launches().size(), 1u);
    // A reboot call that asks for a reply gets an empty reply text.
    EXPECT_EQ(fixture.call(HelperCall::runCommand("reboot", true)), (nlohmann::json{{"reply", ""}}));
}

TEST(CorvantisHelperOverSocket, RunsPastTheBoundAreRefusedAtOnceUntilOneHasEnded) {
    SocketFixture fixture;
    // Holds every openvpn the fake launches, so each run stays going until the test ends it.
    fixture.launcher->hold("openvpn");
    std::mutex mutex;
    std::condition_variable launched;
    std::size_t launches = 0;
    // Counts launches under the mutex and wakes launchesReach on each one.
    fixture.launcher->onLaunch([&](const platform::foundation::ProcessRequest&) {
        std::lock_guard lock(mutex);
        ++launches;
        launched.notify_all();
    });
    // A run is listed before its program starts: once started, it counts.
    const auto launchesReach = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        // Returns false when the count is not reached within patience(30s), and the ASSERT in the
        // caller then fails.
        return launched.wait_for(lock, corvantis::testing::patience(30s), [&] { return launches >= count; });
    };
    const auto run =
        HelperCall::runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pw", fixture.bundle.string(), true);
    constexpr auto bound = corvantis::helper::OpenVpnRunner::maximumRuns;
    std::vector<std::unique_ptr<ReplyStream>> going;
    // Opens one reply stream per allowed run and waits for its launch before opening the next, so
    // all bound runs are counted as going before the extra call.
    for (std::size_t index = 0; index < bound; ++index) {
        going.push_back(std::make_unique<ReplyStream>(fixture.socket, run));
        ASSERT_TRUE(launchesReach(index + 1));
    }
    // The call one past the bound gets a single ended reply and launches nothing; the expected
    // text spells the bound out as 4.
    const auto refused = corvantis::testing::callUntilDone(fixture.socket, run);
    EXPECT_EQ(refused,
              (std::vector<nlohmann::json>{{{"reply",
                                             {"ended",
                                              "OpenVPN ended with output:4 OpenVPN runs are going already; disconnect ends them "
                                              "before another can start\n"}}}}));
    EXPECT_EQ(fixture.launcher->launches().size(), bound);

    // Ending the first held run frees one place, and its stream's next reply is the ended one.
    fixture.launcher->held().front()->exit(1);
    EXPECT_EQ(going.front()->next().value()["reply"][0], "ended");
    going.push_back(std::make_unique<ReplyStream>(fixture.socket, run));
    EXPECT_TRUE(launchesReach(bound + 1)) << "a run that ended leaves room for the next";
    // Ends every held run, the newest included, so none outlives the fixture.
    for (const auto& process : fixture.launcher->held()) process->exit(0, SIGTERM);
}

TEST(CorvantisHelperOverSocket, ARefusedRunAndADisconnectWithoutL2tpLogWhatHappenedOnce) {
    SocketFixture fixture;
    // A profile under a folder that does not exist is refused with an ended reply.
    EXPECT_EQ(fixture
                  .call(HelperCall::runOpenVPN("/usr/sbin/openvpn", (fixture.folder / "none" / "config.ovpn").string(), "u", "p",
                                               fixture.bundle.string(), true))
                  .value()["reply"][0],
              "ended");
    EXPECT_EQ(fixture.call(HelperCall::disconnect()), std::nullopt);
    // A command call after the disconnect adds one more line to the log.
    EXPECT_EQ(fixture.call(HelperCall::runCommand("route -n add default 192.168.1.1", true)), (nlohmann::json{{"reply", ""}}));
    fixture.listener->invalidate();
    std::vector<std::string> lines;
    for (const auto& line : fixture.log->lines()) {
        // Keeps each line only up to its first colon, so messages are compared without their
        // details; connection lines are dropped.
        if (line != "new incoming connection") lines.push_back(line.substr(0, line.find(':')));
    }
    // Each event appears once, in the order of the three calls.
    EXPECT_EQ(lines, (std::vector<std::string>{"OpenVPN not started", "terminating openvpn process", "Disconnecting L2TP",
                                               "No L2TP service to disconnect", "Running /sbin/ip"}));
}

TEST(CorvantisHelperOverSocket, PasswordsInRequestsNeverReachTheLog) {
    SocketFixture fixture;
    // The L2TP request answers at once when it cannot open the network preferences.
    fixture.networkFaults->fail(platform::network::NetworkStep::createPreferences);
    const std::string password = "hunter2-very-secret";
    // The runOpenVPN and L2TP calls each carry the password; their replies are not checked here.
    fixture.call(HelperCall::runOpenVPN("/r/openvpn", "/r/config.ovpn", "user@example.com", password, "/r", true));
    fixture.call(HelperCall::connectToL2TPServer("vpn.example.com", "user", password, password, true));
    // A runOpenVPN call with one argument too many, sent on its own connection.
    auto malformed = HelperWireCodec::encodeCall(HelperCall::runOpenVPN("/r/openvpn", "/r/c", "u", password, "/r", true));
    malformed["arguments"].push_back("extra");
    auto connection = xpc::XpcClientConnection::connect(fixture.socket);
    ASSERT_TRUE(connection.value().send(malformed));
    // The refused request gets no reply, which arrives as an empty value.
    EXPECT_EQ(connection.value().receiveFirstReply(corvantis::testing::patience(60s)).value(), std::nullopt);
    fixture.listener->invalidate();
    EXPECT_TRUE(fixture.log->mentions("Refused a request"));
    // Every log line is checked for the password text, not only the refusal line.
    for (const auto& line : fixture.log->lines()) EXPECT_EQ(line.find(password), std::string::npos) << line;
}

}  // namespace
