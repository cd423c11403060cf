/*
 * Exercises the launcher that starts a program by absolute path, hands each output chunk to a
 * stream callback and reports the end through an exit callback, mostly through the runProgram
 * helper, which collects both streams and the exit. The tests check that arguments pass unchanged
 * without a shell, that standard input is empty unless an InputPipe is given, and that the
 * environment is a fixed one rather than the caller's. They also check that each program gets its
 * own process group, default SIGPIPE handling, the requested folder, a descriptor 3 and the asking
 * thread's network namespace. signalProcessGroup sends signals to whole groups, and runToEnd kills
 * a group that outlives its time limit.
 */
#include "platform/foundation/MemoryFile.hpp"
#include "platform/foundation/PosixProcessLauncher.hpp"
#include "support/Patience.hpp"
#include "support/ProgramRun.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <sched.h>
#include <thread>
#include <unistd.h>

using corvantis::testing::runProgram;
using platform::foundation::InputPipe;
using platform::foundation::MemoryFile;
using platform::foundation::OutputStream;
using platform::foundation::PosixProcessLauncher;
using platform::foundation::ProcessExit;
using platform::foundation::ProcessRequest;
using platform::foundation::runToEnd;

namespace {

TEST(PosixProcessLauncher, SeparatesTheStreamsAndReportsTheExitStatus) {
    // The shell writes one word to each stream and exits with 3, so the test sees that the streams
    // stay apart and that a nonzero status is not success.
    const auto result = runProgram({"/bin/sh", {"-c", "printf out; printf err >&2; exit 3"}, {}});
    EXPECT_EQ(result.standardOutput, "out");
    EXPECT_EQ(result.standardError, "err");
    EXPECT_EQ(result.exit.exitStatus, 3);
    EXPECT_FALSE(result.exit.succeeded());

    // $$ is the shell's own id, so the shell kills itself with SIGTERM and the exit reports the
    // signal instead of a status.
    const auto killed = runProgram({"/bin/sh", {"-c", "kill -TERM $$"}, {}});
    EXPECT_EQ(killed.exit.signal, SIGTERM);
}

TEST(PosixProcessLauncher, MarksTheEndOfBothStreamsBeforeReportingTheExit) {
    // Shared by both callbacks through a shared_ptr because they may run on other threads after
    // this scope; the mutex orders the stream-end counts against the exit callback's read.
    struct Seen {
        std::mutex mutex;
        int streamEnds = 0;
        std::promise<int> endsAtExit;
    };
    auto seen = std::make_shared<Seen>();
    auto launched = PosixProcessLauncher::shared()->launch({"/bin/sh", {"-c", "printf out; printf err >&2"}, {}},
                                                           {[seen](OutputStream, std::string_view chunk) {
                                                                std::lock_guard lock(seen->mutex);
                                                                // An empty chunk marks the end of a stream; one is
                                                                // expected for standard output and one for standard
                                                                // error.
                                                                if (chunk.empty()) ++seen->streamEnds;
                                                            },
                                                            [seen](ProcessExit) {
                                                                std::lock_guard lock(seen->mutex);
                                                                // Captures the count at the moment the exit is
                                                                // reported, so a value of 2 shows that both ends
                                                                // came first.
                                                                seen->endsAtExit.set_value(seen->streamEnds);
                                                            }});
    ASSERT_TRUE(launched);
    // get blocks until the exit callback has run.
    EXPECT_EQ(seen->endsAtExit.get_future().get(), 2);
}

TEST(PosixProcessLauncher, ArgumentsReachTheProgramVerbatimWithoutAShell) {
    // Shell separators, command substitutions and a redirection: had a shell parsed them, echo
    // would print something else.
    const std::string hostile = "a b; echo injected $(id) `id` > /dev/null";
    // A shell would expand the lone * to file names; here echo receives it unchanged.
    const auto result = runProgram({"/bin/echo", {hostile, "*"}, {}});
    EXPECT_EQ(result.standardOutput, hostile + " *\n");
}

TEST(PosixProcessLauncher, StandardInputIsEmptyAndTheEnvironmentIsFixed) {
    ::setenv("CORVANTIS_LAUNCHER_LEAK", "caller's value", 1);
    // cat reaches end of file at once and succeeds, so standard input is empty rather than the
    // test's own.
    const auto input = runProgram({"/bin/cat", {}, {}});
    EXPECT_EQ(input.standardOutput, "");
    EXPECT_TRUE(input.exit.succeeded());

    const auto environment = runProgram({"/usr/bin/env", {}, {}});
    EXPECT_EQ(environment.standardOutput.find("CORVANTIS_LAUNCHER_LEAK"), std::string::npos);
    // The fixed environment carries a PATH that begins with /usr/local/sbin.
    EXPECT_NE(environment.standardOutput.find("PATH=/usr/local/sbin:"), std::string::npos);
    ::unsetenv("CORVANTIS_LAUNCHER_LEAK");
}

TEST(PosixProcessLauncher, ProgramsGetTheirOwnProcessGroupAndDefaultSignals) {
    // Fields 1 and 5 of /proc/self/stat are the process id and its process group.
    const auto group =
        runProgram({"/bin/sh", {"-c", "read -r pid name state parent group rest < /proc/self/stat; echo $pid $group"}, {}});
    // The output is the pid, a space, the group and a newline; equal halves mean the shell leads
    // its own group.
    const auto space = group.standardOutput.find(' ');
    ASSERT_NE(space, std::string::npos);
    EXPECT_EQ(group.standardOutput.substr(0, space) + "\n", group.standardOutput.substr(space + 1));

    // Ignored signals stay ignored across exec, so the test ignores SIGPIPE while launching; a
    // clear bit in the child then shows that the launcher restored the default.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    const auto status = runProgram({"/bin/grep", {"SigIgn", "/proc/self/status"}, {}});
    std::signal(SIGPIPE, previous);
    // The SigIgn line holds a hexadecimal mask after its colon, with bit n-1 standing for signal
    // n.
    const auto mask = std::stoull(status.standardOutput.substr(status.standardOutput.find(':') + 1), nullptr, 16);
    EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << status.standardOutput;
}

TEST(PosixProcessLauncher, RunsInTheGivenFolder) {
    // The third request field is the working folder.
    const auto result = runProgram({"/bin/pwd", {}, "/usr"});
    EXPECT_EQ(result.standardOutput, "/usr\n");
}

TEST(PosixProcessLauncher, RefusesRelativeAndMissingProgramsAsValues) {
    bool called = false;
    // A bare name is not looked up on PATH; the launcher refuses it and asks for an absolute path.
    auto relative = PosixProcessLauncher::shared()->launch({"sh", {}, {}},
                                                           {[&](auto, auto) { called = true; }, [&](auto) { called = true; }});
    ASSERT_FALSE(relative);
    EXPECT_NE(relative.error().message.find("absolute path"), std::string::npos);
    auto missing = PosixProcessLauncher::shared()->launch({"/no/such/program", {}, {}},
                                                          {[&](auto, auto) { called = true; }, [&](auto) { called = true; }});
    ASSERT_FALSE(missing);
    // A missing program comes back as ENOENT from the launch itself, not as a child's exit status.
    EXPECT_EQ(missing.error().code, ENOENT);
    // Neither refusal invoked a callback.
    EXPECT_FALSE(called);
}

TEST(PosixProcessLauncher, StandardInputCanBeAPipeTheCallerWritesTo) {
    // Both lines are written and the writer closed before the launch, so cat reads them, then end
    // of file, and ends.
    auto pipe = InputPipe::make();
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(pipe.value()->write("first line\n"));
    ASSERT_TRUE(pipe.value()->write("second\n"));
    pipe.value()->closeWriter();
    // The fourth request field is the standard input pipe.
    const auto result = runProgram({"/bin/cat", {}, {}, pipe.value()});
    EXPECT_EQ(result.standardOutput, "first line\nsecond\n");
    // The launcher closed its copy of the reading end; the pipe cannot start a second program.
    EXPECT_LT(pipe.value()->reader(), 0);
    // A second launch on the same pipe fails because no reading end is left.
    EXPECT_FALSE(PosixProcessLauncher::shared()->launch({"/bin/cat", {}, {}, pipe.value()}, {}));
    // With no reader left anywhere, a write fails.
    EXPECT_FALSE(pipe.value()->write("more"));
}

TEST(PosixProcessLauncher, ASignalReachesTheWholeProcessGroupOfAStartedProgram) {
    // Held in shared_ptrs so that callbacks running after this scope still own them.
    auto started = std::make_shared<std::promise<void>>();
    auto ended = std::make_shared<std::promise<ProcessExit>>();
    // The shell's child holds standard output open: the run can only end once it is gone too.
    auto launched =
        PosixProcessLauncher::shared()->launch({"/bin/sh", {"-c", "sleep 1000 & echo started; wait"}, {}},
                                               {[started](OutputStream stream, std::string_view chunk) {
                                                    // The echo runs after the background sleep has been
                                                    // started, so signalling only after it arrives
                                                    // guarantees that the sleep is in the group.
                                                    if (stream == OutputStream::standardOutput && chunk == "started\n")
                                                        started->set_value();
                                                },
                                                [ended](ProcessExit exit) { ended->set_value(exit); }});
    ASSERT_TRUE(launched);
    started->get_future().wait();
    // The launch result is the child's id, which also names its group, as shown in
    // ProgramsGetTheirOwnProcessGroupAndDefaultSignals.
    ASSERT_TRUE(PosixProcessLauncher::shared()->signalProcessGroup(launched.value(), SIGTERM));
    // The exit only arrives once the sleep has also died and released standard output, so a
    // SIGTERM exit shows the signal reached the whole group.
    EXPECT_EQ(ended->get_future().get().signal, SIGTERM);
}

TEST(PosixProcessLauncher, NeverSignalsItsOwnGroupInitOrTheKernel) {
    // The test's own group, 0, 1 for init and a negative id are each refused with EPERM.
    for (const pid_t group : {::getpgrp(), pid_t{0}, pid_t{1}, pid_t{-7}}) {
        const auto sent = PosixProcessLauncher::shared()->signalProcessGroup(group, SIGTERM);
        ASSERT_FALSE(sent) << group;
        EXPECT_EQ(sent.error().code, EPERM);
    }
}

TEST(PosixProcessLauncher, AProgramReadsTheCallersDescriptorAsItsDescriptor3) {
    // MemoryFile supplies a descriptor holding these bytes, which is handed to the program as its
    // descriptor 3.
    auto secret = MemoryFile::make("secret", "user\npass word\n");
    ASSERT_TRUE(secret);
    // cat is given the same path twice.
    ProcessRequest request{"/bin/cat", {"/proc/self/fd/3", "/proc/self/fd/3"}, {}};
    request.descriptor3 = secret.value().get();
    // Read twice, as openvpn does when it restarts: each open starts at the beginning.
    EXPECT_EQ(runProgram(request).standardOutput, "user\npass word\nuser\npass word\n");
    // Without descriptor3 the program has no descriptor 3 to open, so cat fails.
    EXPECT_FALSE(runProgram({"/bin/cat", {"/proc/self/fd/3"}, {}}).exit.succeeded());
}

TEST(PosixProcessLauncher, AProgramOutlivesTheThreadThatAskedForIt) {
    struct Seen {
        std::mutex mutex;
        std::string output;
        bool ended = false;
    };
    auto seen = std::make_shared<Seen>();
    auto ended = std::make_shared<std::promise<ProcessExit>>();
    auto input = InputPipe::make();
    ASSERT_TRUE(input);
    // Both ids are written inside the thread and read only after join.
    pid_t started = -1;
    pid_t asker = -1;
    // The launch happens on a short-lived thread that ends right after it, before the program has
    // done anything.
    std::thread([&] {
        asker = ::gettid();
        // It answers a line only after the asking thread is gone: a program killed with that
        // thread cannot.
        auto launched = PosixProcessLauncher::shared()->launch(
            {"/bin/sh", {"-c", "read line; echo alive; exec sleep 1000"}, {}, input.value()},
            {[seen](OutputStream stream, std::string_view chunk) {
                 std::lock_guard lock(seen->mutex);
                 if (stream == OutputStream::standardOutput) seen->output += chunk;
             },
             [seen, ended](ProcessExit exit) {
                 {
                     std::lock_guard lock(seen->mutex);
                     seen->ended = true;
                 }
                 ended->set_value(exit);
             }});
        if (launched) started = launched.value();
    }).join();
    ASSERT_GT(started, 0);
    // Once the thread is gone from the process's task list, a death signal tied to it has been sent.
    const auto task = "/proc/self/task/" + std::to_string(asker);
    // eventually polls until the thread's task directory is gone.
    ASSERT_TRUE(corvantis::testing::eventually([&] { return !std::filesystem::exists(task); }));
    // Launching from this thread still works after the other thread has ended.
    EXPECT_EQ(runProgram({"/bin/true", {}, {}}).exit.exitStatus, 0);
    // A program that is gone fails the write rather than stopping this test with SIGPIPE.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // The write reaches the shell's read only if the program is still alive.
    const auto written = input.value()->write("are you there\n");
    std::signal(SIGPIPE, previous);
    EXPECT_TRUE(written) << "the program ended with the thread that started it";
    // Waits for either outcome, so a program that died fails the check below instead of leaving
    // the test waiting.
    ASSERT_TRUE(corvantis::testing::eventually([&] {
        std::lock_guard lock(seen->mutex);
        return seen->ended || seen->output.find("alive\n") != std::string::npos;
    }));
    {
        std::lock_guard lock(seen->mutex);
        EXPECT_EQ(seen->output, "alive\n") << "the program ended with the thread that started it";
    }
    // exec keeps the same process, so the group still has the launched id and the sleep receives
    // the kill.
    ASSERT_TRUE(PosixProcessLauncher::shared()->signalProcessGroup(started, SIGKILL));
    EXPECT_EQ(ended->get_future().get().signal, SIGKILL);
}

TEST(PosixProcessLauncher, AProgramRunsInTheNetworkNamespaceOfTheThreadThatAskedForIt) {
    // unshare with CLONE_NEWNET needs administrative privilege.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a network namespace";
    std::string own;
    std::string programs;
    std::thread([&] {
        // Only this thread moves to a network namespace of its own.
        if (::unshare(CLONE_NEWNET) != 0) return;
        // Records the thread's namespace link for comparison with what the program sees.
        own = std::filesystem::read_symlink("/proc/thread-self/ns/net").string();
        programs = runProgram({"/bin/readlink", {"/proc/self/ns/net"}, {}}).standardOutput;
    }).join();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(programs, own + "\n");
    // From the main thread, still in the original namespace, the program sees another namespace,
    // so the launcher follows the asking thread rather than the process.
    EXPECT_NE(runProgram({"/bin/readlink", {"/proc/self/ns/net"}, {}}).standardOutput, own + "\n");
}

TEST(ProcessRun, AProgramPastItsTimeLimitIsKilledWithItsGroupAndTheCallerHearsWhy) {
    // The shell's child holds standard output open: it has to go too for the run to end.
    const auto run = runToEnd(*PosixProcessLauncher::shared(), {"/bin/sh", {"-c", "sleep 1000 & echo $! ; wait"}, {}},
                              std::chrono::milliseconds(300));
    ASSERT_FALSE(run);
    // ETIMEDOUT tells a run past its limit apart from other failures.
    EXPECT_EQ(run.error().code, ETIMEDOUT);
    // "killed": the run ended because the whole group went, the sleep included, not when it ended.
    EXPECT_NE(run.error().message.find("/bin/sh did not end within 0.3 s: killed"), std::string::npos) << run.error().message;
    // A program that ends within the same limit comes back as success.
    EXPECT_TRUE(runToEnd(*PosixProcessLauncher::shared(), {"/bin/true", {}, {}}, std::chrono::milliseconds(300)));
}

}  // namespace
