/*
 * Sets up a Secret Service for tests: a private session bus plus gnome-keyring-daemon unlocked
 * with a fixed password, with home, data and runtime folders under the given folder. Failures do
 * not throw. Each one leaves a message in problem_, and the constructor returns at the first one.
 */
#include "testbed/desktop/KeyringSession.hpp"

#include "support/Patience.hpp"
#include "testbed/desktop/DesktopProgram.hpp"
#include "testbed/desktop/PrivateSessionBus.hpp"

#include <string>

namespace corvantis::testbed {

namespace {
constexpr auto startLimit = std::chrono::seconds(30);
constexpr const char* keyringPassword = "keyring-session-password";
}  // namespace

// Returns the first of the three programs not found in PATH, or an empty string when all are
// there.
std::string KeyringSession::missingProgram() {
    for (const auto* program : {"dbus-daemon", "gnome-keyring-daemon", "gdbus"}) {
        if (!programExists(program)) return program;
    }
    return {};
}

KeyringSession::KeyringSession(const std::filesystem::path& folder) {
    if (const auto missing = missingProgram(); !missing.empty()) {
        problem_ = missing + " is not installed";
        return;
    }
    std::filesystem::create_directories(folder / "home");
    std::filesystem::create_directories(folder / "data");
    std::filesystem::create_directories(folder / "runtime");
    // The runtime folder is set to owner-only access, as the XDG base directory rules ask of
    // XDG_RUNTIME_DIR.
    std::filesystem::permissions(folder / "runtime", std::filesystem::perms::owner_all);
    bus_ = std::make_unique<PrivateSessionBus>(folder / "bus");
    busAddress_ = bus_->address();
    if (busAddress_.empty()) {
        problem_ = "dbus-daemon did not start: " + bus_->output();
        return;
    }
    environment_ = {"DBUS_SESSION_BUS_ADDRESS=" + busAddress_, "HOME=" + (folder / "home").string(),
                    "XDG_DATA_HOME=" + (folder / "data").string(), "XDG_RUNTIME_DIR=" + (folder / "runtime").string()};
    // The password reaches the daemon on its standard input, which --unlock reads.
    keyring_ = std::make_unique<DesktopProgram>(environment_, "gnome-keyring-daemon",
                                                std::vector<std::string>{"--foreground", "--components=secrets", "--unlock"},
                                                keyringPassword);
    // gdbus gives up before the wait for it does.
    const auto ownerLimit =
        std::chrono::duration_cast<std::chrono::seconds>(corvantis::testing::patience(std::chrono::seconds(20)));
    // gdbus wait exits successfully once something owns the Secret Service name, and fails after
    // its timeout otherwise.
    const DesktopProgram owner(environment_, "gdbus",
                               {"wait", "--session", "--timeout", std::to_string(ownerLimit.count()), "org.freedesktop.secrets"});
    // exit() is dereferenced only after the wait saw the exit, so it always holds a value there.
    if (!owner.waitForExit(startLimit) || !owner.exit()->succeeded()) {
        problem_ = "gnome-keyring-daemon's Secret Service did not appear on the bus: " + keyring_->output();
    }
}

// The keyring daemon is a client of the bus, so it ends before the bus does.
KeyringSession::~KeyringSession() {
    keyring_.reset();
    bus_.reset();
}

}  // namespace corvantis::testbed
