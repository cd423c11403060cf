#pragma once

#include "HelperService/CorvantisHelper/GuardInputs.hpp"
#include "HelperService/CorvantisHelper/GuardRules.hpp"
#include "HelperService/CorvantisHelper/HelperLog.hpp"
#include "platform/foundation/Expected.hpp"
#include "platform/foundation/ProcessLauncher.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace corvantis::helper {

// The kill-switch guard as the service that systemd keeps running: it puts the guard's nftables
// table in place, tells systemd it is ready only then (so that, ordered before the network, the
// table stands before any interface is configured), and renews the table whenever the key file,
// the server's endpoints, the tunnel's name servers, the resolver configuration, the routes or the
// interfaces change, and puts it back whenever another program removes or changes it (a firewall
// reload flushes the whole ruleset). The table stays when the guard stops: the protection must
// not end with the process.
class GuardDaemon {
public:
    GuardDaemon(std::filesystem::path keyFile, std::filesystem::path nft, GuardInputPaths inputs,
                std::shared_ptr<platform::foundation::ProcessLauncher> launcher, std::shared_ptr<HelperLog> log);

    // Applies the rules, then watches for ever; returns only when it cannot apply them at first
    // or cannot watch (non-zero), or when asked to stop (zero).
    int run();
    // Reads what decides the rules and applies them when they differ from the last ones applied.
    // When it cannot put them it holds everything back but loopback; false only when not even
    // that table could be put. Every failure is logged.
    bool apply();
    // After a change to the firewall: puts the table back unless what is in force is still
    // exactly the table the guard put.
    bool reassert();

private:
    // What the inputs ask for; an error says why there are no rules to put.
    platform::foundation::Expected<GuardState> wantedState() const;
    // Puts `script` and learns how nft lists the table it made; false when nft refused it.
    bool put(const std::string& script);
    bool holdEverything(const std::string& reason);
    // The guard's table as nft lists it, with the handles that tell one table made from the same
    // text from another; empty when there is none.
    std::string listedTable() const;

    const std::filesystem::path keyFile_;
    const std::filesystem::path nft_;
    const GuardInputPaths inputs_;
    const std::shared_ptr<platform::foundation::ProcessLauncher> launcher_;
    const std::shared_ptr<HelperLog> log_;
    std::mutex mutex_;  // changes arrive on the watches' threads
    // The state whose rules are in force; none while the guard holds everything back.
    std::optional<GuardState> applied_;
    // The script last put: the truth that the firewall is compared with.
    std::string script_;
    // How nft listed the table that script made, checked to be that very table (its handles are
    // those nft gave what it made); empty when no listing could be checked, which then matches
    // nothing, so that the next change puts the table again.
    std::string inForce_;
};

}  // namespace corvantis::helper
