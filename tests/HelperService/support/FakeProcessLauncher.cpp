/*
 * Answers launches without starting anything. Each launch is recorded under the mutex as a command
 * line and given a made-up pid counting up from 4243. A program whose file name is on hold becomes
 * a HeldProcess that keeps its events for the test to drive later. Any other program is answered
 * at once from its script, or with no output and exit 0 when none is set. The onLaunch hook runs
 * after the lock is released and before any answer.
 */
#include "support/FakeProcessLauncher.hpp"

#include <poll.h>
#include <unistd.h>

namespace corvantis::testing {

using platform::foundation::OutputStream;

FakeProcessLauncher::HeldProcess::HeldProcess(platform::foundation::ProcessRequest request,
                                              platform::foundation::ProcessEvents events, pid_t pid)
    : request_(std::move(request)), events_(std::move(events)), pid_(pid) {
    // Read from the start, as the program opening /proc/self/fd/3 would.
    if (request_.descriptor3 < 0) return;
    std::string content;
    char buffer[4096];
    // pread reads at an explicit offset, the bytes gathered so far, so the descriptor's own offset
    // is left as the helper set it; the loop stops at end of file or on an error.
    for (ssize_t count; (count = ::pread(request_.descriptor3, buffer, sizeof buffer, static_cast<off_t>(content.size()))) > 0;) {
        content.append(buffer, static_cast<std::size_t>(count));
    }
    descriptor3_ = content;
}

void FakeProcessLauncher::HeldProcess::exit(int status, int signal) {
    // events_ is emptied on the first exit, so later calls find no terminated callback and return.
    if (!events_.terminated) return;
    auto events = std::move(events_);
    events_ = {};
    // Empty chunks end both streams before termination, in the same order launch uses for scripted
    // programs.
    events.output(OutputStream::standardOutput, {});
    events.output(OutputStream::standardError, {});
    events.terminated({status, signal});
}

std::string FakeProcessLauncher::HeldProcess::input() const {
    std::string written;
    const int reader = request_.standardInput ? request_.standardInput->reader() : -1;
    if (reader < 0) return written;
    pollfd ready{reader, POLLIN, 0};
    char buffer[4096];
    // A zero timeout takes only what is already buffered and never blocks; reading stops at the
    // first empty poll, end of file or error.
    while (::poll(&ready, 1, 0) == 1 && (ready.revents & POLLIN) != 0) {
        const ssize_t count = ::read(reader, buffer, sizeof buffer);
        if (count <= 0) break;
        written.append(buffer, static_cast<std::size_t>(count));
    }
    return written;
}

platform::foundation::Expected<pid_t> FakeProcessLauncher::launch(const platform::foundation::ProcessRequest& request,
                                                                  platform::foundation::ProcessEvents events) {
    Script script;
    std::function<void(const platform::foundation::ProcessRequest&)> hook;
    const std::string name = request.program.filename().string();
    pid_t pid = 0;
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        std::string line = request.program.string();
        for (const auto& argument : request.arguments) line += " " + argument;
        launches_.push_back(line);
        // The first launch gets 4243, the second 4244, and so on.
        pid = 4242 + static_cast<pid_t>(launches_.size());
        hook = hook_;
        // Matching is by file name only, so "/usr/sbin/ip" and "/bin/ip" are both held by
        // hold("ip").
        held = holding_.contains(name);
        if (held) {
            held_.push_back(std::make_shared<HeldProcess>(request, std::move(events), pid));
        } else if (auto found = scripts_.find(name); found != scripts_.end()) {
            script = found->second;
        }
    }
    // Called without the lock, so the hook may call launches() or held() without deadlocking on
    // the non-recursive mutex.
    if (hook) hook(request);
    // events were moved into the HeldProcess, so nothing is answered here.
    if (held) return pid;
    for (const auto& chunk : script.standardOutput) events.output(OutputStream::standardOutput, chunk);
    events.output(OutputStream::standardOutput, {});
    for (const auto& chunk : script.standardError) events.output(OutputStream::standardError, chunk);
    events.output(OutputStream::standardError, {});
    events.terminated({script.exitStatus, 0});
    return pid;
}

// Only records the signal; nothing is delivered to any held process.
platform::foundation::Expected<void> FakeProcessLauncher::signalProcessGroup(pid_t group, int signal) {
    std::lock_guard lock(mutex_);
    signals_.emplace_back(group, signal);
    return {};
}

void FakeProcessLauncher::script(const std::string& programName, Script script) {
    std::lock_guard lock(mutex_);
    scripts_[programName] = std::move(script);
}

void FakeProcessLauncher::hold(const std::string& programName) {
    std::lock_guard lock(mutex_);
    holding_.insert(programName);
}

void FakeProcessLauncher::onLaunch(std::function<void(const platform::foundation::ProcessRequest&)> hook) {
    std::lock_guard lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<std::string> FakeProcessLauncher::launches() const {
    std::lock_guard lock(mutex_);
    return launches_;
}

std::vector<std::shared_ptr<FakeProcessLauncher::HeldProcess>> FakeProcessLauncher::held() const {
    std::lock_guard lock(mutex_);
    return held_;
}

std::vector<std::pair<pid_t, int>> FakeProcessLauncher::signals() const {
    std::lock_guard lock(mutex_);
    return signals_;
}

}  // namespace corvantis::testing
