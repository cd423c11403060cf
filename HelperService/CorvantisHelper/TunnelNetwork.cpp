/*
 * Keeps each run's latest tunnel report in arrival order and gives the resolver, the guard's name
 * server file and the IPv6 hold to the last one. tunnelUp moves a run to the end; tunnelDown hands
 * everything to the new last entry, or takes it all back when none is left. sweep takes it all
 * back at once.
 */
#include "HelperService/CorvantisHelper/TunnelNetwork.hpp"

#include "HelperService/CorvantisHelper/GuardInputs.hpp"
#include "HelperService/CorvantisHelper/LogText.hpp"

#include <algorithm>

namespace corvantis::helper {

TunnelNetwork::TunnelNetwork(const HelperConfiguration& configuration,
                             std::shared_ptr<platform::foundation::ProcessLauncher> launcher, std::shared_ptr<HelperLog> log)
    : log_(log),
      resolver_(configuration, launcher, log),
      ipv6_(configuration.tools.nft, launcher, log),
      guardNameServers_(GuardInputs::tunnelNameServersBeside(configuration.guard.endpoints), log) {}

// Left-out values are logged even for a push without a device, which is otherwise ignored.
platform::foundation::Expected<void> TunnelNetwork::tunnelUp(const void* run, const TunnelPush& push) {
    logLeftOut(push);
    if (push.link.empty()) return {};
    // Dropping the run's earlier entry and appending the new one puts this run's tunnel in force,
    // even when it came up before others.
    std::erase_if(up_, [run](const UpTunnel& tunnel) { return tunnel.run == run; });
    up_.push_back({run, push});
    guardNameServers_.use(push.nameServers);
    resolver_.use(push);
    // Only the IPv6 hold's failure reaches the caller.
    return ipv6_.hold();
}

void TunnelNetwork::tunnelDown(const void* run) {
    const auto ended = std::find_if(up_.begin(), up_.end(), [run](const UpTunnel& tunnel) { return tunnel.run == run; });
    if (ended == up_.end()) return;
    // Only the last entry is in force, so ending any earlier one changes nothing on the system.
    const bool inForce = std::next(ended) == up_.end();
    up_.erase(ended);
    if (!inForce) {
        log_->notice("A run whose tunnel was not the system's ended: the resolver and the IPv6 hold stay");
        return;
    }
    // The IPv6 hold is left standing, because a tunnel is still up.
    if (!up_.empty()) {
        log_->notice("The tunnel in force ended: the one still up before it has the resolver and the IPv6 hold");
        resolver_.use(up_.back().push);
        guardNameServers_.use(up_.back().push.nameServers);
        return;
    }
    guardNameServers_.clear();
    resolver_.putBack();
    ipv6_.release();
}

// Needs no earlier hold: release deletes the table by its name, and it is told apart from an
// absent table.
void TunnelNetwork::sweep() {
    up_.clear();
    guardNameServers_.clear();
    resolver_.putBack();
    ipv6_.release();
}

void TunnelNetwork::logLeftOut(const TunnelPush& push) const {
    if (push.leftOutCount == 0) return;
    std::string named;
    for (const auto& what : push.leftOut) named += (named.empty() ? "" : "; ") + what;
    // leaveOut counts every value but names at most eight, so with 11 left out, 8 are named and
    // this adds "; and 3 more".
    const auto unnamed = push.leftOutCount - push.leftOut.size();
    if (unnamed > 0) named += "; and " + std::to_string(unnamed) + " more";
    log_->notice("Left out of what the VPN server pushed (at most " + std::to_string(TunnelPush::nameServerLimit) +
                 " name servers and " + std::to_string(TunnelPush::domainLimit) +
                 " search domains are used): " + printableForLog(named, 2000));
}

}  // namespace corvantis::helper
