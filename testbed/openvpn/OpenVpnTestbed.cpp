/*
 * Brings an OpenVPN server and client up and down in network namespaces by running a script fixed
 * at build time. Each script run goes through /usr/bin/env with this run's patience setting. The
 * output is collected, with standard error joined in, until the launcher reports the exit. up
 * checks root, /dev/net/tun and the needed tools first. The destructor runs "down" on the same
 * folder, so any object that up creates is torn down when dropped. Other members run commands in
 * the client namespace or read the server's log.
 */
#include "testbed/openvpn/OpenVpnTestbed.hpp"

#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/PosixProcessLauncher.hpp"
#include "support/Patience.hpp"

#include <future>
#include <mutex>
#include <unistd.h>

namespace corvantis::testbed {

using platform::foundation::Error;
using platform::foundation::Expected;

namespace {

constexpr const char* script = CORVANTIS_OPENVPN_TESTBED_SCRIPT;
// inClientNamespace and clientRoutes both address the client namespace by this one name.
constexpr const char* clientNamespace = "corvantis-vpn-client";

struct ToolRun {
    int status = -1;
    std::string output;
};

// Runs a program to its end; standard error joins standard output.
ToolRun runTool(const std::filesystem::path& program, std::vector<std::string> arguments) {
    // Both callbacks share ownership of this state, so it lives as long as either callback might
    // still use it. The mutex orders the output callback's appends against the final read.
    struct Shared {
        std::mutex mutex;
        std::string output;
        std::promise<int> ended;
    };
    auto shared = std::make_shared<Shared>();
    auto ended = shared->ended.get_future();
    auto launched = platform::foundation::PosixProcessLauncher::shared()->launch(
        {program, std::move(arguments), {}},
        {[shared](platform::foundation::OutputStream, std::string_view chunk) {
             std::lock_guard lock(shared->mutex);
             shared->output.append(chunk);
         },
         [shared](platform::foundation::ProcessExit exit) { shared->ended.set_value(exit.succeeded() ? 0 : 1); }});
    // A launch failure gives status -1, with the error message in place of output.
    if (!launched) return {-1, launched.error().message};
    const int status = ended.get();
    std::lock_guard lock(shared->mutex);
    return {status, shared->output};
}

// Runs the testbed's script, whose waits scale as this run's (started programs get a fixed
// environment, so the setting is passed on by hand).
ToolRun runScript(std::vector<std::string> arguments) {
    // The setting goes in first and the script second, so env receives both before the script's
    // own arguments.
    arguments.insert(arguments.begin(), {corvantis::testing::patienceSetting(), script});
    return runTool("/usr/bin/env", std::move(arguments));
}

std::optional<std::filesystem::path> findTool(const char* name) {
    // The first executable match wins, in this folder order, so /usr/sbin is preferred over
    // /usr/bin.
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
        const auto path = std::filesystem::path(folder) / name;
        if (::access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> OpenVpnTestbed::unavailableBecause() {
    // Checks run in order, and only the first unmet requirement is reported.
    if (::geteuid() != 0) return "the OpenVPN testbed makes network namespaces, which needs root";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "there is no usable /dev/net/tun here";
    for (const char* tool : {"openvpn", "openssl", "ip", "bash"}) {
        if (!findTool(tool)) return std::string(tool) + " is not installed (scripts/setup installs it)";
    }
    return std::nullopt;
}

Expected<std::unique_ptr<OpenVpnTestbed>> OpenVpnTestbed::up(const std::filesystem::path& folder, const Options& options) {
    if (auto reason = unavailableBecause()) return Error{ENOTSUP, *reason};
    const auto made = runScript({"up", folder.string(), "--proto", options.proto, "--user", options.user, "--password",
                                 options.password, "--server-name", serverName});
    // Whatever part of it came up goes again with the object.
    std::unique_ptr<OpenVpnTestbed> testbed(new OpenVpnTestbed(folder, options));
    // The testbed is dropped on this return, so its destructor runs "down" before the error
    // reaches the caller. The script's full output is included in the error.
    if (made.status != 0) return Error{EIO, "The OpenVPN testbed did not come up: " + made.output};
    return testbed;
}

OpenVpnTestbed::~OpenVpnTestbed() {
    // The result of "down" is ignored, since a destructor has nowhere to report it.
    runScript({"down", folder_.string()});
}

std::vector<std::string> OpenVpnTestbed::inClientNamespace(std::vector<std::string> command) const {
    // Meant as HelperDaemon's command prefix. `ip netns exec` replaces itself with the command and
    // keeps its pid.
    std::vector<std::string> prefixed{"ip", "netns", "exec", clientNamespace};
    prefixed.insert(prefixed.end(), command.begin(), command.end());
    return prefixed;
}

std::string OpenVpnTestbed::clientRoutes() const {
    // Falls back to /sbin/ip when no ip is found. Only the output is returned, so a failed command
    // shows as its message text or as nothing.
    return runTool(findTool("ip").value_or("/sbin/ip"), {"-n", clientNamespace, "-4", "route", "show"}).output;
}

std::string OpenVpnTestbed::serverLog() const {
    auto log = platform::foundation::FileSystem::readFile(folder_ / "server.log");
    // A read failure returns the error message instead, so the caller always gets printable text.
    return log ? log.value() : log.error().message;
}

void OpenVpnTestbed::killServer() const {
    runScript({"kill-server", folder_.string()});
}

}  // namespace corvantis::testbed
