// The OpenVPN runner against a fake launcher whose openvpn the tests play line by line.

#include "platform/foundation/FileSystem.hpp"
#include "support/HelperFixture.hpp"
#include "support/ProfileShapes.hpp"
#include "support/VirtualTime.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using corvantis::testing::FakeProcessLauncher;
using corvantis::testing::HelperFixture;
using corvantis::testing::VirtualTime;
namespace FileSystem = platform::foundation::FileSystem;

namespace {

using Texts = std::vector<std::string>;

// Gives the path's permission bits, setuid, setgid and sticky included, using lstat so a symbolic
// link is not followed; gives 0 when lstat fails, so a missing path matches none of the modes
// expected below.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The replies of one runOpenVPN call, as they arrive; the channel may outlive this object.
class Replies {
public:
    // Each callback holds its own share of the state, so replies delivered after this object is
    // gone still have somewhere to go.
    corvantis::helper::TextArrayReply channel() {
        return [shared = shared_](std::optional<Texts> reply) {
            std::lock_guard lock(shared->mutex);
            // A reply without an array is stored as the text "<no array>" so it shows up in
            // comparisons.
            shared->replies.push_back(reply.value_or(Texts{"<no array>"}));
            shared->arrived.notify_all();
        };
    }
    // Waits until `count` replies have arrived, for runs of a real program.
    void waitFor(std::size_t count) const {
        // Has no time limit.
        std::unique_lock lock(shared_->mutex);
        shared_->arrived.wait(lock, [&] { return shared_->replies.size() >= count; });
    }
    std::vector<Texts> all() const {
        std::lock_guard lock(shared_->mutex);
        return shared_->replies;
    }
    // The first element of each reply.
    Texts kinds() const {
        Texts kinds;
        // An empty reply shows as "<empty>" instead of being skipped, so the number of kinds
        // matches the number of replies.
        for (const auto& reply : all()) kinds.push_back(reply.empty() ? "<empty>" : reply.front());
        return kinds;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<Texts> replies;
    };
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
};

struct OpenVpnFixture : HelperFixture {
    // Holding openvpn keeps each started run going until the test makes its program exit.
    OpenVpnFixture() { launcher->hold("openvpn"); }
    // For a virtual clock installed on top of the fixture's services.
    platform::Services launcherServices() const {
        // Carries over only the fake launcher; VirtualTime is built from these services.
        platform::Services services;
        services.processLauncherOverride = launcher;
        return services;
    }
    ~OpenVpnFixture() {
        // A held program keeps its run alive until it ends.
        for (const auto& process : launcher->held()) process->exit(0, SIGTERM);
    }

    std::shared_ptr<FakeProcessLauncher::HeldProcess> start(Replies& replies, std::optional<std::string> user = "alice",
                                                            std::optional<std::string> password = "s3cret pass") {
        // A refused run adds no held process, so comparing counts tells a started run from a
        // refused one, and the newest held process belongs to this call.
        const auto before = launcher->held().size();
        // Passes an application path as the program; the runner runs its configured openvpn
        // instead, as the first test checks.
        helper->runOpenVPN("/Applications/Corvantis VPN.app/Contents/Resources/openvpn", profile.string(), user, password,
                           bundle.string(), replies.channel());
        const auto held = launcher->held();
        return held.size() > before ? held.back() : nullptr;
    }

    std::vector<std::filesystem::path> runFolders() const {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        // With the error_code overload, a missing runtime folder gives an empty list instead of an
        // exception.
        for (const auto& entry : std::filesystem::directory_iterator(configuration.runtimeFolder, error)) {
            found.push_back(entry.path());
        }
        return found;
    }
};

TEST(OpenVpnRunner, RunsTheConfiguredProgramWithItsOwnRootOnlyFolder) {
    OpenVpnFixture fixture;
    Replies replies;
    const auto process = fixture.start(replies);
    ASSERT_NE(process, nullptr);

    const auto& request = process->request();
    const auto folder = request.workingDirectory;
    EXPECT_EQ(request.program, "/usr/sbin/openvpn");
    // Each run gets its own folder directly inside the runtime folder.
    EXPECT_EQ(folder.parent_path(), fixture.configuration.runtimeFolder);
    // Eight arguments: the credentials are read from descriptor 3 of openvpn itself, and an
    // unknown keysize option is tolerated.
    EXPECT_EQ(request.arguments, (Texts{"--ignore-unknown-option", "keysize", "--config", (folder / "config.ovpn").string(),
                                        "--script-security", "2", "--auth-user-pass", "/proc/self/fd/3"}));
    EXPECT_NE(request.standardInput, nullptr);
    // Only the owner can enter the run's folder.
    EXPECT_EQ(modeOf(folder), 0700u);
    // The credentials reach openvpn in memory, never in a file of the run's folder.
    EXPECT_EQ(process->descriptor3(), "alice\ns3cret pass\n");
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        EXPECT_EQ(fixture.read(entry.path()).find("s3cret"), std::string::npos) << entry.path();
    }
    EXPECT_EQ(modeOf(folder / "config.ovpn"), 0600u);
    // openvpn reads the helper's own rendering of the profile, not the caller's text.
    EXPECT_EQ(fixture.read(folder / "config.ovpn"),
              "client\ndev tun\nproto udp\nremote 198.51.100.1 1194\nauth-user-pass\nkeysize 256\nup up.sh\ndown down.sh\n" +
                  corvantis::testing::block("ca", corvantis::testing::pemObject("CERTIFICATE")));
    EXPECT_EQ(fixture.read(folder / "up.sh"), fixture.read(fixture.bundle / "up.sh"));
    // down.sh can be run by its owner alone.
    EXPECT_EQ(modeOf(folder / "down.sh"), 0700u);
    // The log names the program actually run, not the requested application path and not the
    // password.
    EXPECT_TRUE(fixture.log->mentions("Running /usr/sbin/openvpn in place of the requested program"));
    EXPECT_FALSE(fixture.log->mentions("/Applications/"));
    EXPECT_FALSE(fixture.log->mentions("s3cret"));

    // Exit status 1 ends the run: its folder is removed and one ended reply arrives.
    process->exit(1);
    EXPECT_FALSE(FileSystem::fileExists(folder));
    EXPECT_EQ(replies.kinds(), Texts{"ended"});
}

TEST(OpenVpnRunner, WithoutCredentialsNoFileIsWrittenAndPromptsAreAnswered) {
    OpenVpnFixture fixture;
    Replies replies;
    const auto process = fixture.start(replies, "bob", std::nullopt);
    ASSERT_NE(process, nullptr);
    // Without a password the --auth-user-pass pair is left out, giving 8 - 2 = 6 arguments, and
    // descriptor 3 carries nothing.
    EXPECT_EQ(process->request().arguments.size(), 6u);
    EXPECT_EQ(process->descriptor3(), std::nullopt);

    // Prompts on standard error are answered on standard input: the user name first, then an empty
    // line for the missing password.
    process->complain("Enter Auth Username:");
    EXPECT_EQ(process->input(), "bob\n");
    process->complain("Enter Auth Password:");
    EXPECT_EQ(process->input(), "\n");
    // Only a chunk that is the prompt alone is answered.
    process->complain("WARNING: something\nEnter Auth Username:");
    // input() returns only what was written since the previous check, so an empty text means
    // nothing was sent for the mixed chunk.
    EXPECT_EQ(process->input(), "");
    EXPECT_TRUE(fixture.log->mentions("OpenVPN Setting Username"));
    EXPECT_TRUE(fixture.log->mentions("OpenVPN Setting Password"));
}

TEST(OpenVpnRunner, ConnectedCarriesTheOutputAndTheGatewayOfThisRun) {
    OpenVpnFixture fixture;
    Replies replies;
    const auto process = fixture.start(replies);
    ASSERT_NE(process, nullptr);
    process->say("2026-12-08 20:52:11 PUSH: Received control message: 'PUSH_REPLY,route-gateway 203.0.113.1'\n");
    process->say("2026-12-08 20:52:11 net_route_v4_best_gw result: via 0.0.0.0 dev\nadd net 0.0.0.0: gat");
    process->say("eway 203.0.113.1\n");
    // Standard error output joins the same text as standard output.
    process->complain("WARNING: compression\n");
    process->say("2026-12-08 20:52:13 Initialization Sequence Completed\n");

    // Only the completion line makes a reply: connected, the output so far, and the gateway.
    const auto all = replies.all();
    ASSERT_EQ(all.size(), 1u);
    ASSERT_EQ(all[0].size(), 3u);
    EXPECT_EQ(all[0][0], "connected");
    // The output text begins with the same prefix that ended replies use, then the first line
    // openvpn printed.
    EXPECT_EQ(all[0][1].rfind("OpenVPN ended with output:2026-12-08 20:52:11 PUSH:", 0), 0u) << all[0][1];
    EXPECT_NE(all[0][1].find("add net 0.0.0.0: gateway 203.0.113.1\nWARNING: compression\n"), std::string::npos);
    // The last 11 characters are "Completed", the line's own newline and one more newline.
    EXPECT_EQ(all[0][1].substr(all[0][1].size() - 11), "Completed\n\n");
    EXPECT_EQ(all[0][2], "203.0.113.1");
    EXPECT_TRUE(fixture.log->mentions("ROUTE 203.0.113.1"));
    EXPECT_TRUE(fixture.log->mentions("OpenVPN Connected"));

    // The next run starts without a gateway, and a "gateway" word that is not IPv4 gives none.
    Replies second;
    const auto next = fixture.start(second);
    ASSERT_NE(next, nullptr);
    next->say("add net 0.0.0.0: gateway 10.8.0.1;reboot\nadd net 0.0.0.0: gateway 2001:db8::1\n");
    next->say("Initialization Sequence Completed\n");
    ASSERT_EQ(second.all().size(), 1u);
    // So the reply has only two elements, and the earlier run's output does not carry over.
    EXPECT_EQ(second.all()[0].size(), 2u);
    EXPECT_EQ(second.all()[0][1].find("PUSH_REPLY"), std::string::npos);
}

TEST(OpenVpnRunner, EveryDropMarkerStopsThatRunAndRepliesEnded) {
    for (const std::string marker :
         {"Connection refused", "Connection reset", "Inactivity timeout", "read UDP: Unknown error", "AUTH_FAILED"}) {
        OpenVpnFixture fixture;
        // A virtual clock, so a kill that follows a grace period comes only when the test advances
        // time, which this test never does.
        VirtualTime time{fixture.launcherServices()};
        Replies replies;
        const auto process = fixture.start(replies);
        ASSERT_NE(process, nullptr);
        // A drop marker in a line ends the run: one ended reply, SIGTERM to its process, and a log
        // line that quotes the line.
        process->say("2026-12-08 21:00:00 " + marker + " (code=104)\n");
        EXPECT_EQ(replies.kinds(), Texts{"ended"}) << marker;
        EXPECT_EQ(fixture.launcher->signals(), (std::vector<std::pair<pid_t, int>>{{process->pid(), SIGTERM}})) << marker;
        EXPECT_TRUE(fixture.log->mentions("OpenVPN connection dropped 2026-12-08 21:00:00 " + marker)) << marker;
        // When the process then exits, a second ended reply follows, so the caller sees ended
        // twice for one run.
        process->exit(0, SIGTERM);
        EXPECT_EQ(replies.kinds(), (Texts{"ended", "ended"})) << marker;
    }
}

TEST(OpenVpnRunner, OneLineWithBothMarkersGivesConnectedThenEnded) {
    OpenVpnFixture fixture;
    VirtualTime time{fixture.launcherServices()};
    Replies replies;
    const auto process = fixture.start(replies);
    ASSERT_NE(process, nullptr);
    // Both markers in one line are acted on in order: connected first, then ended.
    process->say("Initialization Sequence Completed; then AUTH_FAILED\n");
    EXPECT_EQ(replies.kinds(), (Texts{"connected", "ended"}));
}

TEST(OpenVpnRunner, TwoRunsKeepTheirOwnOutputRepliesAndInput) {
    OpenVpnFixture fixture;
    Replies firstReplies, secondReplies;
    const auto first = fixture.start(firstReplies, "first-user", std::nullopt);
    const auto second = fixture.start(secondReplies, "second-user", std::nullopt);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->request().workingDirectory, second->request().workingDirectory);

    // Output from the second run goes only into the second run's reply text.
    second->say("second run talking\n");
    first->complain("Enter Auth Username:");
    EXPECT_EQ(first->input(), "first-user\n");
    // The first run's prompt is answered on its own input; the second run gets nothing.
    EXPECT_EQ(second->input(), "");
    first->say("Initialization Sequence Completed\n");
    // Ending the second run removes its folder; the first run's folder stays while that run goes
    // on.
    second->exit(1);

    ASSERT_EQ(firstReplies.all().size(), 1u);
    EXPECT_EQ(firstReplies.all()[0][0], "connected");
    EXPECT_EQ(firstReplies.all()[0][1].find("second run"), std::string::npos);
    EXPECT_NE(secondReplies.all().at(0)[1].find("second run talking"), std::string::npos);
    EXPECT_EQ(fixture.runFolders().size(), 1u);
}

TEST(OpenVpnRunner, TheEndOfTheErrorStreamOnlyStopsWatchingIt) {
    OpenVpnFixture fixture;
    Replies replies;
    const auto process = fixture.start(replies);
    ASSERT_NE(process, nullptr);
    // A trailing incomplete UTF-8 byte, then an empty chunk that marks the end of standard error.
    process->complain("half a character \xC3");
    process->complain({});
    process->say("Initialization Sequence Completed\n");
    // The closed stream neither signals nor restarts the process, and standard output still takes
    // the run to connected.
    EXPECT_TRUE(fixture.launcher->signals().empty());
    EXPECT_EQ(fixture.launcher->launches().size(), 1u);
    EXPECT_EQ(replies.kinds(), Texts{"connected"});
    // The dangling byte becomes the replacement character EF BF BD once the stream ends.
    EXPECT_NE(replies.all()[0][1].find("half a character \xEF\xBF\xBD"), std::string::npos);
}

TEST(OpenVpnRunner, OutputIsDecodedLenientlyAcrossChunks) {
    OpenVpnFixture fixture;
    Replies replies;
    const auto process = fixture.start(replies);
    ASSERT_NE(process, nullptr);
    process->say("caf\xC3");
    // A two-byte UTF-8 character split between chunks is joined, while the stray FF byte becomes
    // the replacement character.
    process->say("\xA9 \xFF ok\nInitialization Sequence Completed\n");
    ASSERT_EQ(replies.kinds(), Texts{"connected"});
    EXPECT_NE(replies.all()[0][1].find("caf\xC3\xA9 \xEF\xBF\xBD ok\n"), std::string::npos);
    // The log writes each non-ASCII byte as a backslash-x hex escape.
    EXPECT_TRUE(fixture.log->mentions("OpenVPN: caf\\xc3\\xa9 \\xef\\xbf\\xbd ok"));
}

TEST(OpenVpnRunner, KillEndsOnlyRunsStillGoingTermThenKillAfterTheGracePeriod) {
    OpenVpnFixture fixture;
    VirtualTime time{fixture.launcherServices()};
    Replies endedReplies, stubbornReplies, politeReplies;
    // Three runs; the first ends before the kill, so only the other two are signalled, in the
    // order they started.
    const auto ended = fixture.start(endedReplies);
    const auto stubborn = fixture.start(stubbornReplies);
    const auto polite = fixture.start(politeReplies);
    ASSERT_NE(polite, nullptr);
    ended->exit(1);

    fixture.helper->killOpenVPN();
    using Signals = std::vector<std::pair<pid_t, int>>;
    EXPECT_EQ(fixture.launcher->signals(), (Signals{{stubborn->pid(), SIGTERM}, {polite->pid(), SIGTERM}}));
    polite->exit(0, SIGTERM);
    // At 4 s the stubborn run has had SIGTERM but no SIGKILL yet, and the polite one has already
    // ended.
    time.advance(std::chrono::seconds(4));
    EXPECT_EQ(fixture.launcher->signals().size(), 2u);
    // At 5 s SIGKILL goes only to the run still going.
    time.advance(std::chrono::seconds(1));
    EXPECT_EQ(fixture.launcher->signals(),
              (Signals{{stubborn->pid(), SIGTERM}, {polite->pid(), SIGTERM}, {stubborn->pid(), SIGKILL}}));
    stubborn->exit(0, SIGKILL);
    EXPECT_EQ(stubbornReplies.kinds(), Texts{"ended"});
    // Once every run has ended, no run folder remains.
    EXPECT_TRUE(fixture.runFolders().empty());

    // Nothing is left to stop: disconnect signals nobody.
    fixture.helper->disconnect();
    // Still three signals, so disconnect found nothing to signal.
    EXPECT_EQ(fixture.launcher->signals().size(), 3u);
}

TEST(OpenVpnRunner, RefusedRequestsAnswerEndedWithTheReasonAndStartNothing) {
    // Each case changes the fixture, then runs with its own working directory (empty means the
    // bundle) and password, and names a text the reason must contain.
    struct Case {
        const char* what;
        std::function<void(OpenVpnFixture&)> arrange;
        std::string workingDirectory;
        std::optional<std::string> password;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"a working directory outside the bundle", [](OpenVpnFixture&) {}, "/tmp", "pw", "is not the bundle's resources"},
        {"a profile of another name",
         [](OpenVpnFixture& f) {
             f.profile = f.profile.parent_path() / "elsewhere.ovpn";
             f.write(f.profile, "client\n", 0600);
         },
         "", "pw", "is not a config.ovpn"},
        {"a profile in a folder open to others",
         [](OpenVpnFixture& f) { std::filesystem::permissions(f.profile.parent_path(), std::filesystem::perms(0755)); }, "", "pw",
         "is open to other users"},
        {"a profile others may write", [](OpenVpnFixture& f) { f.write(f.profile, "client\n", 0666); }, "", "pw",
         "is writable by group or others"},
        {"a profile that loads a plugin", [](OpenVpnFixture& f) { f.write(f.profile, "client\nplugin /tmp/evil.so\n"); }, "",
         "pw", "The profile's line 2 is not a directive the helper accepts"},
        {"a plugin after a block's closing tag",
         [](OpenVpnFixture& f) {
             // The closing tag and a directive share one line, which the reason reports as a line
             // starting with "<" inside the ca block.
             f.write(f.profile, "client\nremote 198.51.100.1 1194\n<ca>\n" + corvantis::testing::pemObject("CERTIFICATE") +
                                    "</ca>plugin /tmp/evil.so\n");
         },
         "", "pw", "The profile's line 7 begins with \"<\" inside the <ca> block"},
        {"a plugin past the line length openvpn reads",
         [](OpenVpnFixture& f) {
             f.write(f.profile, "client\nremote 198.51.100.1 1194\n#" + std::string(300, 'x') + "plugin /tmp/evil.so\n");
         },
         "", "pw", "The profile's line 3 is longer than 254 bytes"},
        {"a profile with another up script", [](OpenVpnFixture& f) { f.write(f.profile, "client\nup /tmp/evil.sh\n"); }, "", "pw",
         "gives \"up\" an argument 1 that is not one of up.sh"},
        {"a profile that names a credentials file", [](OpenVpnFixture& f) { f.write(f.profile, "auth-user-pass /etc/shadow\n"); },
         "", "pw", "gives \"auth-user-pass\" too many arguments"},
        {"an up script others may write", [](OpenVpnFixture& f) { f.write(f.bundle / "up.sh", "#!/bin/sh\n", 0777); }, "", "pw",
         "refusing the bundle's up.sh"},
        {"a profile that is a symbolic link",
         [](OpenVpnFixture& f) {
             std::filesystem::remove(f.profile);
             std::filesystem::create_symlink("/etc/passwd", f.profile);
         },
         "", "pw", "is a symbolic link"},
        {"a password with a line break", [](OpenVpnFixture&) {}, "", "pw\nsecond line", "holds a line break"},
    };
    // Each case gets a fresh fixture, so no case sees another's changes.
    for (const auto& testCase : cases) {
        OpenVpnFixture fixture;
        testCase.arrange(fixture);
        Replies replies;
        fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", testCase.password,
                                   testCase.workingDirectory.empty() ? fixture.bundle.string() : testCase.workingDirectory,
                                   replies.channel());
        // A refusal launches nothing, answers once with ended and the reason, leaves no run
        // folder, and logs that OpenVPN was not started.
        EXPECT_TRUE(fixture.launcher->launches().empty()) << testCase.what;
        ASSERT_EQ(replies.kinds(), Texts{"ended"}) << testCase.what;
        EXPECT_NE(replies.all()[0][1].find(testCase.reason), std::string::npos) << testCase.what << ": " << replies.all()[0][1];
        EXPECT_TRUE(fixture.runFolders().empty()) << testCase.what;
        EXPECT_TRUE(fixture.log->mentions("OpenVPN not started")) << testCase.what;
        // Neither the profile's text nor a path the caller named reaches the log.
        for (const auto& chosen : {std::string("evil"), std::string("shadow"), fixture.profile.parent_path().string()}) {
            EXPECT_FALSE(fixture.log->mentions(chosen)) << testCase.what << ": " << chosen;
        }
    }
}

TEST(OpenVpnRunner, ARealProgramThatPromptsGetsItsAnswersThroughThePipe) {
    HelperFixture fixture;
    // Empty Services for this scope, so the real process launcher runs the script instead of the
    // fake.
    platform::ScopedServices realLauncher{platform::Services{}};
    fixture.configuration.tools.openvpn = fixture.folder / "prompting-openvpn";
    // The script prompts on standard error, reads both answers from standard input, runs the
    // bundle's up.sh in its working directory and prints the completion line.
    fixture.write(fixture.configuration.tools.openvpn,
                  "#!/bin/sh\n"
                  "printf 'Enter Auth Username:' >&2; read -r user\n"
                  "printf 'Enter Auth Password:' >&2; read -r pass\n"
                  "echo \"answers: $user/$pass\"\n"
                  "sh ./up.sh\n"
                  "echo 'Initialization Sequence Completed'\n",
                  0755);
    fixture.rebuild();
    Replies replies;
    fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pass word", fixture.bundle.string(),
                               replies.channel());
    // The real process runs on its own, so the test waits for connected and then for ended when
    // the script exits.
    replies.waitFor(2);
    EXPECT_EQ(replies.kinds(), (Texts{"connected", "ended"}));
    // The password containing a space arrives whole; the gateway printed by up.sh is empty, so the
    // reply has no third element.
    EXPECT_NE(replies.all()[0][1].find("answers: alice/pass word\nadd net 0.0.0.0: gateway \n"), std::string::npos)
        << replies.all()[0][1];
    EXPECT_EQ(replies.all()[0].size(), 2u);
}

TEST(OpenVpnRunner, AProfileLargerThanTheReaderTakesIsRefusedUnread) {
    OpenVpnFixture fixture;
    // Sparse, so it takes no room on disk; read whole, it would take 8 GiB of root's memory.
    ASSERT_EQ(::truncate(fixture.profile.c_str(), off_t{8} << 30), 0);
    // In a child whose memory is capped far below that, where a reader that takes it all fails.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // 1 << 30 bytes is 1 GiB of data segment, an eighth of the 8 << 30 bytes of the profile.
        const rlimit memory{std::size_t{1} << 30, std::size_t{1} << 30};
        if (::setrlimit(RLIMIT_DATA, &memory) != 0) ::_exit(3);
        // Exit codes: 3 when the limit cannot be set, 2 when reading throws bad_alloc, 1 for any
        // other outcome, 0 for a refusal on size with nothing launched.
        try {
            Replies replies;
            fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pw", fixture.bundle.string(),
                                       replies.channel());
            const auto all = replies.all();
            const bool refused = all.size() == 1 && all[0].size() == 2 && all[0][0] == "ended" &&
                                 all[0][1].find("the profile is larger than 1 MiB") != std::string::npos;
            ::_exit(refused && fixture.launcher->launches().empty() ? 0 : 1);
        } catch (const std::bad_alloc&) {
            ::_exit(2);
        }
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    // Status 2 means the whole profile was read into memory.
    EXPECT_NE(WEXITSTATUS(status), 2) << "the helper read the whole profile into memory";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the profile was not refused for its size alone";
}

TEST(OpenVpnRunner, AProgramThatCannotStartGivesEndedWithTheReason) {
    HelperFixture fixture;
    // Uses the real launcher, so the configured path's absence is found when the program is
    // started.
    platform::ScopedServices realLauncher{platform::Services{}};
    fixture.configuration.tools.openvpn = fixture.folder / "no-openvpn-here";
    fixture.rebuild();
    Replies replies;
    fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pw", fixture.bundle.string(),
                               replies.channel());
    ASSERT_EQ(replies.kinds(), Texts{"ended"});
    // The reason names the configured program's path, and the runtime folder is left empty.
    EXPECT_NE(replies.all()[0][1].find("Cannot start " + (fixture.folder / "no-openvpn-here").string()), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(fixture.configuration.runtimeFolder));
}

}  // namespace

namespace {

// A server named by host name, as the backend names it: openvpn gets its addresses, the guard
// lets out exactly those, and they are routed through the gateway the application routes by.
TEST(OpenVpnRunner, ANamedServerIsRunLetOutAndRoutedByEveryAddressItResolvesTo) {
    OpenVpnFixture fixture;
    // The fake resolver gives two addresses for the fixture's server name.
    fixture.names->addresses[HelperFixture::serverName] = {"198.51.100.1", "198.51.100.2"};
    // The kill switch routed the application's server through the gateway before connecting.
    ASSERT_EQ(fixture.run("route -n add -net 198.51.100.1 192.168.1.1"), (std::vector<std::optional<std::string>>{""}));
    Replies replies;
    const auto process = fixture.start(replies);
    // On a refusal the message shown is the last element of the first reply.
    ASSERT_NE(process, nullptr) << (replies.all().empty() ? "" : replies.all().front().back());

    const auto rendered = fixture.read(process->request().workingDirectory / "config.ovpn");
    // The rendered profile lists one remote per resolved address, in the resolver's order, and
    // leaves the name out.
    EXPECT_NE(rendered.find("\nremote 198.51.100.1 1194\nremote 198.51.100.2 1194\n"), std::string::npos) << rendered;
    EXPECT_EQ(rendered.find(HelperFixture::serverName), std::string::npos) << "openvpn would resolve the name itself";
    // The guard lets out each resolved address on the profile's protocol and port.
    EXPECT_EQ(fixture.read(fixture.configuration.guard.endpoints),
              "endpoint=198.51.100.1 udp 1194\nendpoint=198.51.100.2 udp 1194\n");
    // The first add is the kill switch's route from above; the run then adds .1 again and adds .2.
    EXPECT_EQ(fixture.routes->changes(), (Texts{"add 198.51.100.1 via 192.168.1.1", "add 198.51.100.1 via 192.168.1.1",
                                                "add 198.51.100.2 via 192.168.1.1"}));

    // Leaving the server takes away the route the helper made; openvpn's own to a server it
    // found in place stays for openvpn to remove as it ends.
    fixture.routes->changeFailure = platform::foundation::Error{EEXIST, "RTNETLINK answers: File exists"};
    fixture.run("route -n add -net 198.51.100.3 192.168.1.1");
    fixture.routes->changeFailure.reset();
    // Deleting .1 removes the helper's route once, while deleting .3 changes no route.
    fixture.run("route -n delete 198.51.100.1 192.168.1.1");
    fixture.run("route -n delete 198.51.100.3 192.168.1.1");
    const auto changes = fixture.routes->changes();
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "del 198.51.100.1 via 192.168.1.1"), 1);
    EXPECT_EQ(std::count(changes.begin(), changes.end(), "del 198.51.100.3 via 192.168.1.1"), 0);

    // The next run's servers take the place of these: the helper's route to the one left goes.
    fixture.names->addresses[HelperFixture::serverName] = {"198.51.100.5"};
    Replies next;
    const auto nextProcess = fixture.start(next);
    ASSERT_NE(nextProcess, nullptr);
    // The next run resolves to .5 alone: the helper's remaining route to .2 is deleted, one to .5
    // is added, and the guard lists only .5.
    const auto after = fixture.routes->changes();
    EXPECT_EQ(Texts(after.begin() + static_cast<std::ptrdiff_t>(changes.size()), after.end()),
              (Texts{"del 198.51.100.2 via 192.168.1.1", "add 198.51.100.5 via 192.168.1.1"}));
    EXPECT_EQ(fixture.read(fixture.configuration.guard.endpoints), "endpoint=198.51.100.5 udp 1194\n");
    nextProcess->exit(0);
    process->exit(0);
}

TEST(OpenVpnRunner, AServerNameThatDoesNotResolveEndsTheRequestAtOnceWithTheReason) {
    OpenVpnFixture fixture;
    fixture.names->addresses.clear();
    // A guard file with an earlier endpoint, which the refusal must leave as it is.
    fixture.write(fixture.configuration.guard.endpoints, "endpoint=203.0.113.7 udp 1194\n");
    Replies replies;
    // No process starts, so start() returns nullptr.
    EXPECT_EQ(fixture.start(replies), nullptr);
    // One ended reply that carries the resolver's reason.
    EXPECT_EQ(replies.all(), (std::vector<Texts>{{"ended",
                                                  "OpenVPN ended with output:the VPN server's name does not resolve "
                                                  "(Name or service not known)\n"}}));
    EXPECT_TRUE(fixture.launcher->launches().empty());
    EXPECT_TRUE(fixture.runFolders().empty());
    EXPECT_EQ(fixture.read(fixture.configuration.guard.endpoints), "endpoint=203.0.113.7 udp 1194\n")
        << "a refused run changes nothing in the guard";
    // The server's name stays out of the log.
    EXPECT_FALSE(fixture.log->mentions(HelperFixture::serverName));
}

}  // namespace
