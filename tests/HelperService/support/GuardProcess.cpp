/*
 * Runs the guard as a child of the test. The constructor builds the command line, the environment
 * and the log descriptor before forking, so the child only redirects standard error and execs, and
 * it exits with 127 if exec fails. stop, which the destructor also runs, sends SIGTERM and reaps
 * the child once. listedTable reads the guard's nft table on its own.
 */
#include "support/GuardProcess.hpp"

#include "HelperService/CorvantisHelper/GuardRules.hpp"
#include "support/HelperProgram.hpp"
#include "support/ProgramRun.hpp"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvantis::testing {

namespace {

// The returned pointers point into texts, which must outlive them and must not be resized. The
// trailing nullptr ends the list, as execv and execve require.
std::vector<char*> pointersTo(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    for (auto& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

GuardProcess::GuardProcess(const Files& files) {
    std::vector<std::string> arguments{helperProgram().string(), "--guard", files.keyFile.string()};
    if (files.endpoints) arguments.insert(arguments.end(), {"--endpoints", files.endpoints->string()});
    arguments.insert(arguments.end(), {"--nft", files.nft.string(), "--resolv-conf", files.resolvConf.string()});
    auto environment = files.environment.value_or(std::vector<std::string>{});
    const auto argv = pointersTo(arguments);
    const auto envp = pointersTo(environment);
    // O_CLOEXEC closes this descriptor at exec, while the dup2 copy on standard error stays open
    // in the guard.
    const int log = files.log ? ::open(files.log->c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;

    pid_ = ::fork();
    if (pid_ == 0) {
        if (log >= 0) ::dup2(log, STDERR_FILENO);
        if (files.environment) {
            ::execve(argv[0], argv.data(), envp.data());
        } else {
            ::execv(argv[0], argv.data());
        }
        ::_exit(127);
    }
    if (log >= 0) ::close(log);
}

GuardProcess::~GuardProcess() {
    stop();
}

void GuardProcess::stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

std::string GuardProcess::listedTable(const std::filesystem::path& nft) {
    return runProgram({nft, {"list", "table", "inet", helper::GuardRules::tableName}, {}}).standardOutput;
}

}  // namespace corvantis::testing
