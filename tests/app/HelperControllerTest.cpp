// The helper client: one reply per call on the main queue, calls without a reply, the OpenVPN
// reply, and installing the helper through the service manager.

#include "HelperService/CorvantisHelperController/CorvantisHelperController.hpp"
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "app/AppDelegate.hpp"
#include "fixtures/AppTestEnvironment.hpp"
#include "platform/dispatch/ThreadName.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/xpc/XpcConnector.hpp"
#include "support/ScopedEnvironment.hpp"
#include "testbed/helper/HelperDaemon.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using corvantis::CorvantisHelperController;
using corvantis::helper::HelperWireCodec::encodeTextArrayReply;
using platform::foundation::DomainError;
using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;
using Answers = std::vector<corvantis::OpenVpnStartAnswer>;
const corvantis::OpenVpnStartAnswer up{true, std::nullopt};
const corvantis::OpenVpnStartAnswer down{false, std::nullopt};

constexpr const char* nameServerQuery = "scutil --dns | grep 'nameserver' | awk '{print $3}'";
constexpr const char* noResponse = "No response from helper tool!";

// Compares whole console messages, so a message that only contains `message` among other text does
// not count.
bool logged(const corvantis::testing::AppTestEnvironment& environment, const std::string& message) {
    const auto messages = environment.console->messages();
    return std::ranges::find(messages, message) != messages.end();
}

// The real helper program on a temporary socket, reached through the real connector. The helper
// serves root only, so these tests need root.
class RealHelperTest : public ::testing::Test {
protected:
    // Skips when not root, then writes the resolv.conf and the empty helper.conf before the daemon
    // starts, so the helper finds both as it comes up; the first test's expected reply is exactly
    // the two nameserver lines written here.
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the helper serves root and the users root configured; this test is not root";
        ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(environment.folder / "resolv.conf",
                                                                          "nameserver 192.168.1.1\nnameserver 8.8.8.8\n", 0644));
        ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(environment.folder / "helper.conf", "", 0600));
        // Builds the string path of a file in the test folder, used for the --config option.
        const auto path = [&](const char* name) { return (environment.folder / name).string(); };
        auto options = corvantis::testbed::HelperDaemon::privateFilesIn(environment.folder.path());
        options.insert(options.end(), {"--config", path("helper.conf")});
        // The daemon gets the helper program, the socket path and the privateFilesIn options
        // followed by --config; destroying it stops the helper, which the later tests use to end
        // connections.
        daemon = std::make_unique<corvantis::testbed::HelperDaemon>(CORVANTIS_HELPER_PROGRAM, socket, options);
    }

    // Members are initialised in declaration order, so the environment and its folder exist before
    // the socket path, the environment variable, the daemon and the controller that depend on
    // them.
    corvantis::testing::AppTestEnvironment environment{nullptr, platform::xpc::UnixSocketXpcConnector::shared()};
    std::filesystem::path socket = environment.folder / "helper.sock";
    // Sets CORVANTIS_HELPER_SOCKET to this fixture's socket for the fixture's lifetime; it is set
    // before the daemon and the controller exist.
    corvantis::testing::ScopedEnvironment socketSetting{"CORVANTIS_HELPER_SOCKET", socket.string()};
    std::unique_ptr<corvantis::testbed::HelperDaemon> daemon;
    CorvantisHelperController controller;
};

TEST_F(RealHelperTest, OnlyTheFirstOfTheHelpersRepliesReachesTheCallerOnTheMainQueue) {
    // The helper answers a command with its output and once more, empty, when it ends.
    std::vector<std::optional<std::string>> replies;
    bool onMainThread = false;
    // Records every reply and whether the handler ran on the main queue, so a second, late reply
    // from the helper would show up as a second entry.
    controller.runCommand(nameServerQuery, [&](std::optional<std::string> reply) {
        onMainThread = environment.time.mainQueue().isCurrent();
        replies.push_back(std::move(reply));
    });
    // Waits for the first reply; on a timeout the console messages are printed to show what the
    // controller logged.
    ASSERT_TRUE(environment.runMainQueueUntil([&] { return !replies.empty(); }))
        << testing::PrintToString(environment.console->messages());
    // A second call goes through after the first connection has closed, so any late reply of the
    // first would have been queued by now.
    bool secondDone = false;
    controller.runCommand(nameServerQuery, [&](std::optional<std::string>) { secondDone = true; });
    ASSERT_TRUE(environment.runMainQueueUntil([&] { return secondDone; }));
    // Exactly one entry: the output of the query, while the helper's second, empty reply at the
    // end of the command was dropped.
    EXPECT_EQ(replies, (std::vector<std::optional<std::string>>{"192.168.1.1\n8.8.8.8\n"}));
    EXPECT_TRUE(onMainThread);
}

TEST_F(RealHelperTest, ACallThatEndsWithoutAReplyIsLoggedAndCallsNobody) {
    // The helper never answers this call; its connection ends when the helper stops.
    bool called = false;
    // The helper does not answer toggleIpv6, so the connection only ends when the daemon is reset
    // on the next line.
    controller.toggleIpv6(true, [&](std::optional<std::string>) { called = true; });
    daemon.reset();
    // After the noResponse line appears, the main queue is drained once more so a handler queued
    // late would still have run before `called` is checked.
    ASSERT_TRUE(environment.runMainQueueUntil([&] { return logged(environment, noResponse); }));
    environment.runMainQueue();
    EXPECT_FALSE(called);
}

TEST_F(RealHelperTest, NoHelperListeningMeansNoResponse) {
    // The helper is stopped before the call, so the connector has nothing to connect to.
    daemon.reset();
    bool called = false;
    controller.runCommand(nameServerQuery, [&](std::optional<std::string>) { called = true; });
    environment.runMainQueue();
    EXPECT_TRUE(logged(environment, noResponse));
    EXPECT_FALSE(called);
}

class HelperClientTest : public ::testing::Test {
protected:
    // runOpenVPN writes the tunnel gateway to the shared delegate, so the fixture's delegate must
    // be the shared one for the tests to read it.
    void SetUp() override { corvantis::AppDelegate::setShared(delegate); }

    // Starts runOpenVPN and gives it `reply` as the helper's first reply (none: the connection
    // ends without one), when the call reached the helper.
    Answers openVpnAnswer(const std::optional<nlohmann::json>& reply) {
        // Clears the fake helper's record first, so call index 0 is this runOpenVPN call; when
        // connections are refused no call is recorded and nothing is answered. Draining the main
        // queue lets all answers arrive, and returning all of them lets a test see a duplicate or
        // missing answer.
        Answers answers;
        environment.helper->clear();
        controller.runOpenVPN("/r/openvpn", "/p/config.ovpn", "u", "p", "/r",
                              [&](corvantis::OpenVpnStartAnswer answer) { answers.push_back(std::move(answer)); });
        if (!environment.helper->calls().empty()) environment.helper->answer(0, reply);
        environment.runMainQueue();
        return answers;
    }

    corvantis::testing::AppTestEnvironment environment;
    std::shared_ptr<corvantis::AppDelegate> delegate = std::make_shared<corvantis::AppDelegate>();
    CorvantisHelperController controller;
};

TEST_F(HelperClientTest, TheOpenVpnReplySaysConnectedAndNamesTheTunnelGateway) {
    // The gateway is set beforehand to show that a connected reply without a third text clears it
    // rather than keeping an older tunnel's value.
    delegate->openVpnGateway = "10.0.0.9";
    EXPECT_EQ(openVpnAnswer(encodeTextArrayReply(Texts{"connected", "output"})), Answers{up});
    EXPECT_EQ(delegate->openVpnGateway, std::nullopt) << "a reply without a gateway names none, not an older tunnel's";
    EXPECT_EQ(openVpnAnswer(encodeTextArrayReply(Texts{"connected", "output", "10.8.0.1"})), Answers{up});
    EXPECT_EQ(delegate->openVpnGateway, "10.8.0.1");
    // An ended reply answers down and logs its second text, and it leaves the gateway from the
    // previous connected reply untouched.
    EXPECT_EQ(openVpnAnswer(encodeTextArrayReply(Texts{"ended", "OpenVPN ended with output:AUTH_FAILED"})), Answers{down});
    EXPECT_TRUE(logged(environment, "OpenVPN ended with output:AUTH_FAILED"));
    EXPECT_EQ(delegate->openVpnGateway, "10.8.0.1");
}

TEST_F(HelperClientTest, OnlyTheHelpersRefusalOfAServerNameThatDoesNotResolveCarriesItsCause) {
    // The cause is the text inside the parentheses at the end of the helper's refusal line, here
    // "Name or service not known", and it is carried only when the whole second text is that one
    // line.
    const std::string refusal = "OpenVPN ended with output:the VPN server's name does not resolve (Name or service not known)\n";
    EXPECT_EQ(openVpnAnswer(encodeTextArrayReply(Texts{"ended", refusal})), (Answers{{false, "Name or service not known"}}));
    EXPECT_TRUE(logged(environment, refusal));
    // Each lookalike must give a plain up or down with no cause: a connected reply, the phrase
    // with openvpn's own prefix, further output after the line, empty parentheses, a newline
    // inside the parentheses, and an ended reply with no second text.
    const std::pair<const char*, Texts> lookalikes[] = {
        {"a connected reply", {"connected", refusal, "10.8.0.1"}},
        {"openvpn's own output quoting it",
         {"ended", "OpenVPN ended with output:2026-12-13 RESOLVE: the VPN server's name does not resolve (x)\n"}},
        {"more output after it", {"ended", refusal + "Exiting due to fatal error\n"}},
        {"no cause", {"ended", "OpenVPN ended with output:the VPN server's name does not resolve ()\n"}},
        {"a cause that breaks the line", {"ended", "OpenVPN ended with output:the VPN server's name does not resolve (a\nb)\n"}},
        {"no reason at all", {"ended"}},
    };
    for (const auto& [what, reply] : lookalikes) {
        // A connected first text still answers up even though it carries the refusal text.
        const bool connected = reply.front() == "connected";
        EXPECT_EQ(openVpnAnswer(encodeTextArrayReply(reply)), Answers{connected ? up : down}) << what;
    }
}

TEST_F(HelperClientTest, AnOpenVpnStartWithoutAUsableReplyHasFailed) {
    // A reply holding no texts answers down and logs noResponse; a JSON value that is not a reply,
    // a connection ending without a reply, and a refused connection each answer down as well.
    EXPECT_EQ(openVpnAnswer(encodeTextArrayReply(std::nullopt)), Answers{down});
    EXPECT_TRUE(logged(environment, noResponse));
    EXPECT_EQ(openVpnAnswer(nlohmann::json("not a reply")), Answers{down});
    EXPECT_EQ(openVpnAnswer(std::nullopt), Answers{down}) << "the connection ended without a reply";
    // With connections refused no call reaches the helper, so openVpnAnswer never calls answer and
    // only the controller's own failure path produces the answer.
    environment.helper->refuseConnections();
    EXPECT_EQ(openVpnAnswer(std::nullopt), Answers{down}) << "no helper to ask";
}

TEST_F(HelperClientTest, TerminatingIsSentBeforeItReturnsAndTheResolverIsCheckedThreeSecondsLater) {
    // The selectors are checked right after the call returns, without running the main queue, so
    // disconnect must be sent during the call itself.
    controller.terminateAllVpnConnections();
    EXPECT_EQ(environment.helper->selectors(), Texts{"disconnect"});
    EXPECT_TRUE(logged(environment, "Terminating VPN connection"));
    // At 2999ms only disconnect has been sent; one more millisecond brings restoreResolvConf, so
    // the check is scheduled at exactly three seconds.
    environment.time.advance(2999ms);
    EXPECT_EQ(environment.helper->selectors(), Texts{"disconnect"});
    environment.time.advance(1ms);
    EXPECT_EQ(environment.helper->selectors(), (Texts{"disconnect", "restoreResolvConf"}));
    EXPECT_TRUE(logged(environment, "Checking resolv.conf..."));
    controller.backupResolvConf();
    EXPECT_EQ(environment.helper->selectors().back(), "backupResolvConf");
    // None of the recorded calls carries a handler, so these are calls without a reply; the
    // selector is printed when one does.
    for (const auto& call : environment.helper->calls()) EXPECT_FALSE(call.handler) << rawValue(call.call.selector);
}

// Installing: the bundle's copy of the helper is the real program, whose embedded version is 78.
class InstallerTest : public ::testing::Test {
protected:
    // Puts a copy of the real helper program into the bundle's Contents/Library/LaunchServices
    // under the helper's name, where the installer finds the bundled copy.
    void SetUp() override {
        const auto folder = bundle.bundlePath() / "Contents" / "Library" / "LaunchServices";
        ASSERT_TRUE(platform::foundation::FileSystem::createDirectories(folder));
        std::filesystem::copy_file(CORVANTIS_HELPER_PROGRAM, folder / "com.corvantis.CorvantisHelper");
    }

    // A copy of the helper program carrying `version` in its embedded information.
    std::filesystem::path helperOfVersion(const std::string& version) const {
        // Program and info file names carry the version, so several versions in one test do not
        // overwrite each other.
        const auto program = environment.folder / ("helper-" + version);
        const auto info = environment.folder / ("info-" + version + ".json");
        EXPECT_TRUE(
            platform::foundation::FileSystem::writeFileAtomically(info, R"({"CFBundleVersion": ")" + version + R"("})", 0644));
        // objcopy copies the helper program to `program` with its __info_plist section replaced by
        // the JSON holding CFBundleVersion; EXPECT rather than ASSERT lets the function still
        // return the path on failure.
        const auto command = "objcopy --update-section __info_plist=" + info.string() + " " +
                             std::string(CORVANTIS_HELPER_PROGRAM) + " " + program.string();
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        return program;
    }

    bool install(DomainError& error) {
        // The main bundle override lasts only for the ScopedServices object, so the installer sees
        // the test bundle just during this one call.
        platform::ScopedServices withBundle([&] {
            auto services = platform::Services::current();
            services.mainBundleOverride = std::make_shared<platform::foundation::Bundle>(bundle);
            return services;
        }());
        return controller.installPrivilegedHelperTool(&error);
    }

    corvantis::testing::AppTestEnvironment environment;
    platform::foundation::Bundle bundle{environment.folder / "Corvantis VPN.app"};
    CorvantisHelperController controller;
};

TEST_F(InstallerTest, TheSameVersionIsLeftAloneWhenItServesThisUser) {
    environment.serviceManager->installedProgram = helperOfVersion("78");
    // The allowed users include this process's user, so nothing needs to be done and no step is
    // recorded.
    environment.serviceManager->allowedUsers = {::getuid()};
    DomainError error;
    EXPECT_TRUE(install(error));
    EXPECT_TRUE(environment.serviceManager->steps.empty());
    EXPECT_TRUE(logged(environment, "Helper tool is installed.\nCurrent helper tool version: 78"));
}

TEST_F(InstallerTest, TheSameVersionInstalledForAnotherUserGetsThisUserInOneAuthorizedStep) {
    environment.serviceManager->installedProgram = helperOfVersion("78");
    // Adding 1000 gives a user id that differs from this one, so this user is missing from the
    // installed helper's allowed users.
    environment.serviceManager->allowedUsers = {::getuid() + 1000};
    DomainError error;
    EXPECT_TRUE(install(error));
    EXPECT_EQ(environment.serviceManager->steps, Texts{"allow com.corvantis.CorvantisHelper"});
    EXPECT_TRUE(environment.serviceManager->allowedUsers.contains(::getuid()));

    // The steps and users are reset so the second install meets the same starting state, this time
    // with the authorization failing.
    environment.serviceManager->steps.clear();
    environment.serviceManager->allowedUsers = {::getuid() + 1000};
    environment.serviceManager->blessFailure = DomainError{"NSOSStatusErrorDomain", -60006, "The password prompt was dismissed"};
    EXPECT_FALSE(install(error));
    EXPECT_EQ(environment.serviceManager->steps, Texts{"allow com.corvantis.CorvantisHelper"});
    // A failed allow step reports code 11 and keeps the service manager's reason as the failure
    // reason.
    EXPECT_EQ(error.code, 11);
    EXPECT_EQ(error.localizedFailureReason, "The password prompt was dismissed");
}

TEST_F(InstallerTest, AnotherVersionIsReplacedInOneAuthorizedStep) {
    // Both an older and a newer installed version are replaced, not only an older one.
    for (const char* version : {"77", "79"}) {
        environment.serviceManager->steps.clear();
        environment.serviceManager->installedProgram = helperOfVersion(version);
        DomainError error;
        EXPECT_TRUE(install(error)) << version;
        EXPECT_EQ(environment.serviceManager->steps, Texts{"replace com.corvantis.CorvantisHelper"}) << version;
    }
}

TEST_F(InstallerTest, AFailingRemovalReportsCodeTen) {
    environment.serviceManager->installedProgram = helperOfVersion("77");
    environment.serviceManager->removeFailure = DomainError{"kSMErrorDomainFramework", 2, "The job could not be removed"};
    DomainError error;
    EXPECT_FALSE(install(error));
    EXPECT_EQ(environment.serviceManager->steps, Texts{"replace com.corvantis.CorvantisHelper"});
    // A failed removal becomes code 10 in NSOSStatusErrorDomain, with its own description and
    // suggestion, and with the service manager's reason as the failure reason.
    EXPECT_EQ(error, (DomainError{"NSOSStatusErrorDomain", 10, "Helper tool removing failed", "The job could not be removed",
                                  "Try to relaunch the app or contact the administrator"}));
}

TEST_F(InstallerTest, AFreshSystemGetsABlessAndAFailedBlessReportsCodeEleven) {
    DomainError error;
    // With no installed program set, the first install is a bless.
    EXPECT_TRUE(install(error));
    EXPECT_EQ(environment.serviceManager->steps, Texts{"bless com.corvantis.CorvantisHelper"});

    // The installed program is cleared again, so the second install also meets a system with no
    // helper.
    environment.serviceManager->installedProgram.reset();
    environment.serviceManager->steps.clear();
    environment.serviceManager->blessFailure = DomainError{"NSOSStatusErrorDomain", -60006, "Cancelled"};
    EXPECT_FALSE(install(error));
    EXPECT_EQ(environment.serviceManager->steps, Texts{"bless com.corvantis.CorvantisHelper"});
    EXPECT_EQ(error.code, 11);
    EXPECT_EQ(error.localizedDescription, "Helper tool installing failed");
    EXPECT_EQ(error.localizedFailureReason, "Cancelled");
}

}  // namespace
