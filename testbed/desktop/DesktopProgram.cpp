/*
 * Wraps one child process started as /usr/bin/env with the NAME=value pairs, the program and its
 * arguments. The launcher's callbacks append output and record the exit into a mutex-guarded
 * Shared block and wake its condition variable. The wait methods sleep on that variable, and the
 * accessors copy from the block under the same lock.
 */
#include "testbed/desktop/DesktopProgram.hpp"

#include "platform/foundation/PosixProcessLauncher.hpp"
#include "support/Patience.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace corvantis::testbed {

namespace {
// How long the destructor waits after each of SIGTERM and SIGKILL.
constexpr auto terminationGrace = std::chrono::seconds(10);
}  // namespace

DesktopProgram::DesktopProgram(const std::vector<std::string>& environment, const std::string& program,
                               const std::vector<std::string>& arguments, const std::string& input)
    : launcher_(platform::foundation::PosixProcessLauncher::shared()) {
    // env finds the program in the launcher's PATH and becomes it, keeping the process id.
    std::vector<std::string> command = environment;
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The callbacks hold their own reference to the shared block, so output arriving after this
    // object is gone still writes to live state.
    const auto shared = shared_;
    platform::foundation::ProcessEvents events;
    events.output = [shared](platform::foundation::OutputStream stream, std::string_view chunk) {
        std::lock_guard lock(shared->mutex);
        shared->output += chunk;
        // output gets every chunk of both streams; standardOutput gets only those from standard
        // output.
        if (stream == platform::foundation::OutputStream::standardOutput) shared->standardOutput += chunk;
        shared->changed.notify_all();
    };
    events.terminated = [shared](platform::foundation::ProcessExit exit) {
        std::lock_guard lock(shared->mutex);
        shared->exit = exit;
        shared->changed.notify_all();
    };
    std::shared_ptr<platform::foundation::InputPipe> pipe;
    if (!input.empty()) {
        auto made = platform::foundation::InputPipe::make();
        // When the pipe cannot be made, the program is not started and pid_ stays -1.
        if (!made) return;
        pipe = made.value();
    }
    const auto launched = launcher_->launch({"/usr/bin/env", command, {}, pipe}, events);
    // On a failed launch pid_ stays -1, which signal and the destructor check for.
    if (launched) pid_ = launched.value();
    if (!pipe) return;
    // A short input fits the pipe at once; the program reads it and then its end.
    (void)pipe->write(input);
    // Closing the writing end gives the program end of input right after the text.
    pipe->closeWriter();
}

DesktopProgram::~DesktopProgram() {
    // Nothing to end when it never started or has already exited.
    if (pid_ <= 0 || exit()) return;
    signal(SIGTERM);
    if (!waitForExit(terminationGrace)) {
        signal(SIGKILL);
        waitForExit(terminationGrace);
    }
}

std::string DesktopProgram::output() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->output;
}

std::string DesktopProgram::standardOutput() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->standardOutput;
}

std::optional<platform::foundation::ProcessExit> DesktopProgram::exit() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->exit;
}

bool DesktopProgram::waitForOutput(const std::string& text, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    shared_->changed.wait_for(lock, corvantis::testing::patience(timeout),
                              [&] { return shared_->output.find(text) != std::string::npos || shared_->exit.has_value(); });
    // Checked again after the wait, so text written before an exit still counts, while a timeout
    // or an exit without it gives false.
    return shared_->output.find(text) != std::string::npos;
}

bool DesktopProgram::waitForExit(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    // True only when the exit was recorded within the timeout.
    return shared_->changed.wait_for(lock, corvantis::testing::patience(timeout), [&] { return shared_->exit.has_value(); });
}

void DesktopProgram::signal(int signal) const {
    if (pid_ > 0) (void)launcher_->signalProcessGroup(pid_, signal);
}

bool programExists(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "");
    // An empty PATH yields no folders and so false; an empty entry checks the bare name against
    // the working directory.
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (::access((std::filesystem::path(folder) / program).c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace corvantis::testbed
