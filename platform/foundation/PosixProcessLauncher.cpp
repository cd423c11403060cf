#include "platform/foundation/PosixProcessLauncher.hpp"

#include "platform/foundation/FileDescriptor.hpp"

#include <array>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <fcntl.h>
#include <future>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace platform::foundation {

namespace {

// Programs run by root get a known environment, never the caller's.
constexpr std::array<const char*, 3> programEnvironment{"PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                                                        "LANG=C.UTF-8", nullptr};

// Everything the child needs between fork and exec, made before the fork: the child may only
// make system calls there (another thread of ours may hold the allocator's lock).
struct ChildPlan {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::string folder;
    int input = -1;
    int output = -1;
    int error = -1;
    int descriptor3 = -1;
    pid_t parent = 0;
};

// `network`: the asking thread's network namespace when it is not this one's, else -1.
[[noreturn]] void becomeProgram(const ChildPlan& plan, int network, int failureReport) {
    // Ended with the process that started it: the death signal follows the thread that forked,
    // which is the spawning thread below, alive as long as the process.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != plan.parent) ::_exit(127);
    // A network namespace is a thread's own: the program runs in the asking thread's.
    if (network >= 0 && ::setns(network, CLONE_NEWNET) != 0) {
        const int failure = errno;
        [[maybe_unused]] const auto reported = ::write(failureReport, &failure, sizeof failure);
        ::_exit(127);
    }
    // Its own process group, default signal dispositions (the helper ignores SIGPIPE, and a
    // program must not inherit that) and an empty signal mask.
    struct sigaction defaults {};
    defaults.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &defaults, nullptr);
    sigset_t none;
    sigemptyset(&none);
    bool ready = ::setpgid(0, 0) == 0 && ::sigprocmask(SIG_SETMASK, &none, nullptr) == 0;
    const int input = plan.input >= 0 ? plan.input : ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ready = ready && input >= 0 && ::dup2(input, STDIN_FILENO) >= 0 && ::dup2(plan.output, STDOUT_FILENO) >= 0 &&
            ::dup2(plan.error, STDERR_FILENO) >= 0;
    if (ready && plan.descriptor3 >= 0) {
        // dup2 onto itself would keep close-on-exec set.
        ready = plan.descriptor3 == 3 ? ::fcntl(3, F_SETFD, 0) == 0 : ::dup2(plan.descriptor3, 3) >= 0;
    }
    // Nothing else the caller's process holds open (an inherited descriptor included) reaches the
    // program; marked rather than closed, so the failure report still works until the exec.
    ready = ready && ::close_range(plan.descriptor3 >= 0 ? 4 : 3, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
    if (ready && ::chdir(plan.folder.c_str()) == 0) {
        ::execve(plan.argv[0], plan.argv.data(), const_cast<char* const*>(programEnvironment.data()));
    }
    const int failure = errno;
    [[maybe_unused]] const auto reported = ::write(failureReport, &failure, sizeof failure);
    ::_exit(127);
}

// Forks and execs on the calling thread; the errno of a failed start, else the pid.
Expected<pid_t> forkProgram(const ChildPlan& plan, int askersNetwork) {
    // Compared here, on the spawning thread: only a namespace unlike its own needs joining.
    int network = -1;
    if (askersNetwork >= 0) {
        struct stat asker {};
        struct stat own {};
        if (::fstat(askersNetwork, &asker) == 0 && ::stat("/proc/thread-self/ns/net", &own) == 0 &&
            (asker.st_dev != own.st_dev || asker.st_ino != own.st_ino)) {
            network = askersNetwork;
        }
    }
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return Error::fromErrno("Cannot create a pipe");
    FileDescriptor reader(report[0]), writer(report[1]);
    const pid_t pid = ::fork();
    if (pid < 0) return Error::fromErrno("Cannot start " + plan.strings.front());
    if (pid == 0) becomeProgram(plan, network, writer.get());
    writer.reset();
    // Set from here as well, so that no signal to the group can come before the child has made it.
    ::setpgid(pid, pid);
    int failure = 0;
    ssize_t count = 0;
    while ((count = ::read(reader.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    if (count == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return Error::fromErrno("Cannot start " + plan.strings.front(), failure);
    }
    return pid;
}

// The one thread that forks every program. A child's death signal fires when the thread that
// forked it ends, not the process: the threads that ask for a start (a caller's connection, a
// program's watcher) come and go, so none of them may fork. This one is never joined and ends
// only with the process.
class Spawner {
public:
    static Spawner& shared() {
        static auto* spawner = new Spawner;
        return *spawner;
    }

    Expected<pid_t> start(const ChildPlan& plan) {
        const FileDescriptor network(::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC));
        std::packaged_task<Expected<pid_t>()> task([&plan, &network] { return forkProgram(plan, network.get()); });
        auto started = task.get_future();
        {
            std::lock_guard lock(mutex_);
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
        return started.get();
    }

private:
    Spawner() {
        // Started with every signal blocked, so that the process's signals never land here.
        sigset_t every;
        sigset_t before;
        sigfillset(&every);
        pthread_sigmask(SIG_SETMASK, &every, &before);
        std::thread([this] { serve(); }).detach();
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }

    [[noreturn]] void serve() {
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return !tasks_.empty(); });
            auto task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<Expected<pid_t>()>> tasks_;
};

ProcessExit reap(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return ProcessExit{0, WTERMSIG(status)};
    return ProcessExit{WEXITSTATUS(status), 0};
}

// Reads both streams until each has ended, then reaps the program.
void watch(pid_t pid, FileDescriptor output, FileDescriptor error, ProcessEvents events) {
    std::array<FileDescriptor*, 2> streams{&output, &error};
    constexpr std::array<OutputStream, 2> kinds{OutputStream::standardOutput, OutputStream::standardError};
    std::array<char, 65536> buffer{};
    while (output.isOpen() || error.isOpen()) {
        std::array<pollfd, 2> waiting{pollfd{output.get(), POLLIN, 0}, pollfd{error.get(), POLLIN, 0}};
        if (::poll(waiting.data(), waiting.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (std::size_t index = 0; index < streams.size(); ++index) {
            if (!streams[index]->isOpen() || waiting[index].revents == 0) continue;
            const ssize_t count = ::read(streams[index]->get(), buffer.data(), buffer.size());
            if (count < 0 && errno == EINTR) continue;
            if (count > 0) {
                events.output(kinds[index], std::string_view(buffer.data(), static_cast<std::size_t>(count)));
            } else {
                streams[index]->reset();
                events.output(kinds[index], {});
            }
        }
    }
    events.terminated(reap(pid));
}

}  // namespace

std::shared_ptr<PosixProcessLauncher> PosixProcessLauncher::shared() {
    static const auto launcher = std::make_shared<PosixProcessLauncher>();
    return launcher;
}

Expected<pid_t> PosixProcessLauncher::launch(const ProcessRequest& request, ProcessEvents events) {
    if (request.standardInput && request.standardInput->reader() < 0) {
        return Error{EBADF, "Refusing to start " + request.program.string() + ": its input pipe was used before"};
    }
    if (!request.program.is_absolute()) {
        return Error{EINVAL, "Refusing to start " + request.program.string() + ": the program needs an absolute path"};
    }
    int outputPipe[2];
    int errorPipe[2];
    if (::pipe2(outputPipe, O_CLOEXEC) != 0) return Error::fromErrno("Cannot create a pipe");
    FileDescriptor outputReader(outputPipe[0]), outputWriter(outputPipe[1]);
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) return Error::fromErrno("Cannot create a pipe");
    FileDescriptor errorReader(errorPipe[0]), errorWriter(errorPipe[1]);

    ChildPlan plan;
    plan.strings.push_back(request.program.string());
    plan.strings.insert(plan.strings.end(), request.arguments.begin(), request.arguments.end());
    for (auto& text : plan.strings) plan.argv.push_back(text.data());
    plan.argv.push_back(nullptr);
    plan.folder = request.workingDirectory.empty() ? "/" : request.workingDirectory.string();
    plan.input = request.standardInput ? request.standardInput->reader() : -1;
    plan.output = outputWriter.get();
    plan.error = errorWriter.get();
    plan.descriptor3 = request.descriptor3;
    plan.parent = ::getpid();
    auto started = Spawner::shared().start(plan);
    if (!started) return started.error();
    const pid_t pid = started.value();
    if (request.standardInput) request.standardInput->closeReader();
    outputWriter.reset();
    errorWriter.reset();
    std::thread(watch, pid, std::move(outputReader), std::move(errorReader), std::move(events)).detach();
    return pid;
}

Expected<void> PosixProcessLauncher::signalProcessGroup(pid_t group, int signal) {
    if (group <= 1 || group == ::getpgrp()) {
        return Error{EPERM, "Refusing to signal process group " + std::to_string(group) + ": it is not one this helper started"};
    }
    if (::kill(-group, signal) != 0) return Error::fromErrno("Cannot signal process group " + std::to_string(group));
    return {};
}

}  // namespace platform::foundation
