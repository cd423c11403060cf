/*
 * Starts a helper program in a child process and hands it a bound, listening Unix socket as its
 * file descriptor 3, with LISTEN_PID and LISTEN_FDS set through a shell that then execs the
 * program. The destructor and stopWithin both send SIGTERM and reap the child. stopWithin sets
 * pid_ to -1 once the child is reaped, so the destructor later does nothing. privateFilesIn only
 * builds option text. runToExit starts the program with no socket and reports its status.
 */
#include "testbed/helper/HelperDaemon.hpp"

#include "platform/foundation/FileDescriptor.hpp"
#include "platform/xpc/UnixSocketAddress.hpp"
#include "support/Patience.hpp"

#include <csignal>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace corvantis::testbed {

namespace {

// The pointers point into the strings' own buffers, so `arguments` must outlive the result and
// stay unchanged. The trailing null ends the list the way the exec calls require.
std::vector<char*> argumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    for (auto& argument : arguments) vector.push_back(argument.data());
    vector.push_back(nullptr);
    return vector;
}

// Retries when a signal interrupts the wait. A normal exit gives its code, and a death by signal
// gives 128 plus the signal, so SIGTERM (15) gives 143.
int waitFor(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

HelperDaemon::HelperDaemon(const std::filesystem::path& program, const std::filesystem::path& socketPath,
                           const std::vector<std::string>& options, const std::vector<std::string>& commandPrefix) {
    auto address = platform::xpc::unixSocketAddress(socketPath);
    if (!address) throw std::runtime_error(address.error().message);
    platform::foundation::FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM, 0));
    // The backlog of 16 lets clients queue connections before the helper first accepts, so
    // connecting works as soon as the constructor returns.
    if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0 ||
        ::listen(socket.get(), 16) != 0) {
        throw std::runtime_error("cannot listen on " + socketPath.string());
    }
    // The shell sets LISTEN_PID to its own pid and then becomes the helper, keeping that pid
    // (a prefix such as "ip netns exec" replaces itself with what it runs, keeping it too).
    std::vector<std::string> arguments = commandPrefix;
    arguments.insert(arguments.end(), {"/bin/sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\" \"$@\"", program.string()});
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto argv = argumentVector(arguments);
    // argv is built before the fork, so the child only calls dup2, execvp and _exit before its
    // image is replaced.
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
        // LISTEN_FDS=1 tells the helper that exactly one passed descriptor starts at 3, so the
        // socket must sit there. Exit status 127 marks a failed setup or exec.
        if (::dup2(socket.get(), 3) < 0) ::_exit(127);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
}

HelperDaemon::~HelperDaemon() {
    // A child already reaped by stopWithin has pid_ -1, so no signal goes to a pid the system may
    // have reused.
    if (pid_ < 0) return;
    ::kill(pid_, SIGTERM);
    waitFor(pid_);
}

bool HelperDaemon::stopWithin(std::chrono::milliseconds limit) {
    if (pid_ < 0) return true;
    ::kill(pid_, SIGTERM);
    // If the limit passes, pid_ stays set, and the destructor signals again and then waits with no
    // bound.
    return corvantis::testing::eventually(
        [&] {
            int status = 0;
            // With WNOHANG, waitpid returns 0 while the child still runs, so each poll returns at
            // once.
            if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
            pid_ = -1;
            return true;
        },
        limit);
}

// Both resolver options name the same file, and systemctl becomes /bin/true, which does nothing
// and succeeds.
std::vector<std::string> HelperDaemon::privateFilesIn(const std::filesystem::path& folder) {
    const auto in = [&](const char* name) { return (folder / name).string(); };
    return {"--resolv-etc",
            in("resolv.conf"),
            "--resolv-var",
            in("resolv.conf"),
            "--resolv-backup",
            in("resolv.backup"),
            "--resolv-before-tunnel",
            in("resolv.before-tunnel"),
            "--resolved-socket",
            in("resolved.socket"),
            "--guard-preferences",
            in("guard/gateway.conf"),
            "--guard-endpoints",
            in("guard/endpoints"),
            "--guard-script",
            in("guard/guard.sh"),
            "--guard-unit-folder",
            in("units"),
            "--system-keychain",
            in("System.keychain"),
            "--network-preferences",
            in("preferences.json"),
            "--runtime-folder",
            in("run"),
            "--systemctl",
            "/bin/true"};
}

// execv does no PATH search, so `program` must be a path to the file. A failed exec shows up as
// status 127.
int HelperDaemon::runToExit(const std::filesystem::path& program, const std::vector<std::string>& options) {
    std::vector<std::string> arguments{program.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    auto argv = argumentVector(arguments);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return waitFor(pid);
}

}  // namespace corvantis::testbed
