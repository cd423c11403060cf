/*
 * Drives the strongSwan testbed through an external script: each step (up, down, client-charon) is
 * one complete run of that script through /usr/bin/env. The object keeps only the folder and
 * options it was made with. up checks the machine first and passes the password on standard input.
 * The destructor runs "down" on the same folder whether or not up succeeded. The logs are read
 * straight from files in the folder.
 */
#include "testbed/strongswan/StrongSwanTestbed.hpp"

#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/PosixProcessLauncher.hpp"
#include "platform/foundation/ProcessRun.hpp"
#include "support/Patience.hpp"
#include "testbed/helper/Sandbox.hpp"

#include <cstdlib>
#include <unistd.h>

namespace corvantis::testbed {

using platform::foundation::Error;
using platform::foundation::Expected;

namespace {

constexpr const char* script = CORVANTIS_STRONGSWAN_TESTBED_SCRIPT;

// Runs the script to its end with `input` on its standard input; its output when it succeeded.
// Started programs get a fixed environment, so the sandbox's mark (the script checks it again
// before it mounts anything) and the patience setting are passed on by hand.
Expected<std::string> runScript(std::vector<std::string> arguments, const std::string& input = {}) {
    const char* host = std::getenv("CORVANTIS_SANDBOX_HOST_NETWORK");
    // env takes the leading NAME=VALUE words as environment and the next word as the program. An
    // unset sandbox mark is passed as an empty value. A call looks like: env
    // CORVANTIS_SANDBOX_HOST_NETWORK=… <patience> <script> up <folder> --user ….
    arguments.insert(arguments.begin(), {std::string("CORVANTIS_SANDBOX_HOST_NETWORK=") + (host ? host : ""),
                                         corvantis::testing::patienceSetting(), script});
    platform::foundation::ProcessRequest request{"/usr/bin/env", std::move(arguments), {}, nullptr};
    // With empty input no pipe is made, and the child gets the request's default standard input.
    if (!input.empty()) {
        auto pipe = platform::foundation::InputPipe::make();
        if (!pipe) return pipe.error();
        // The whole input, ended by a newline so the script reads one full line, is written before
        // the script starts. Closing the writer then gives the script end-of-file after that line.
        if (auto written = pipe.value()->write(input + "\n"); !written) return written.error();
        pipe.value()->closeWriter();
        request.standardInput = pipe.value();
    }
    // Waits up to two minutes, scaled by the patience setting.
    auto run = platform::foundation::runToEnd(*platform::foundation::PosixProcessLauncher::shared(), request,
                                              corvantis::testing::patience(std::chrono::minutes(2)));
    if (!run) return run.error();
    // A failing exit becomes EIO carrying both output streams, so the caller's message shows what
    // the script printed.
    if (!run.value().exit.succeeded()) return Error{EIO, run.value().standardOutput + run.value().standardError};
    return run.value().standardOutput;
}

std::string readLog(const std::filesystem::path& file) {
    auto log = platform::foundation::FileSystem::readFile(file);
    // An unreadable log comes back as the read error's message, so callers always get text.
    return log ? log.value() : log.error().message;
}

}  // namespace

// Checks run in order (root, sandbox, tun device, tools, plugins), and the first one that fails is
// the reason given.
std::optional<std::string> StrongSwanTestbed::unavailableBecause() {
    if (::geteuid() != 0) return "the strongSwan testbed makes network namespaces, which needs root";
    if (!inSandbox()) return "the strongSwan testbed runs only inside scripts/sandbox";
    if (::access("/dev/net/tun", R_OK | W_OK) != 0) return "there is no usable /dev/net/tun here";
    for (const char* tool : {"/usr/sbin/charon-systemd", "/usr/sbin/swanctl", "/usr/bin/openssl"}) {
        if (::access(tool, X_OK) != 0) return std::string(tool) + " is not installed (scripts/setup installs it)";
    }
    // eap-mschapv2 for the account, openssl for the test PKI's elliptic-curve keys.
    for (const char* plugin : {"eap-mschapv2", "openssl"}) {
        // e.g. /usr/lib/ipsec/plugins/libstrongswan-openssl.so.
        if (::access(("/usr/lib/ipsec/plugins/libstrongswan-" + std::string(plugin) + ".so").c_str(), R_OK) != 0) {
            return "strongSwan's " + std::string(plugin) + " plugin is not installed (scripts/setup installs it)";
        }
    }
    return std::nullopt;
}

Expected<std::unique_ptr<StrongSwanTestbed>> StrongSwanTestbed::up(const std::filesystem::path& folder, const Options& options) {
    if (auto reason = unavailableBecause()) return Error{ENOTSUP, *reason};
    auto made = runScript({"up", folder.string(), "--user", options.user, "--hostname", options.hostname}, options.password);
    // Whatever part of it came up goes again with the object.
    std::unique_ptr<StrongSwanTestbed> testbed(new StrongSwanTestbed(folder, options));
    // Returning the error destroys `testbed` here, so its "down" run finishes before the caller
    // sees the failure.
    if (!made) return Error{EIO, "The strongSwan testbed did not come up: " + made.error().message};
    return testbed;
}

// The result is dropped: a destructor has no way to report it.
StrongSwanTestbed::~StrongSwanTestbed() {
    (void)runScript({"down", folder_.string()});
}

Expected<std::filesystem::path> StrongSwanTestbed::startClientCharon() {
    auto started = runScript({"client-charon", folder_.string()});
    if (!started) return Error{EIO, "The client charon did not start: " + started.error().message};
    // Only the path is computed here; what the script leaves at it is its own.
    return folder_ / "client" / "charon.vici";
}

std::vector<std::string> StrongSwanTestbed::inClientNamespace(std::vector<std::string> command) const {
    // With no command this returns just the four-word prefix, for callers to append to.
    std::vector<std::string> prefixed{"ip", "netns", "exec", clientNamespace};
    prefixed.insert(prefixed.end(), command.begin(), command.end());
    return prefixed;
}

std::string StrongSwanTestbed::serverLog() const {
    return readLog(folder_ / "server" / "charon.log");
}

std::string StrongSwanTestbed::clientLog() const {
    return readLog(folder_ / "client" / "charon.log");
}

}  // namespace corvantis::testbed
