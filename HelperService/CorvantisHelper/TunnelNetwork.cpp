#include "HelperService/CorvantisHelper/TunnelNetwork.hpp"

#include "HelperService/CorvantisHelper/GuardInputs.hpp"

namespace corvantis::helper {

TunnelNetwork::TunnelNetwork(const HelperConfiguration& configuration,
                             std::shared_ptr<platform::foundation::ProcessLauncher> launcher, std::shared_ptr<HelperLog> log)
    : resolver_(configuration, launcher, log),
      ipv6_(configuration.tools.nft, launcher, log),
      guardNameServers_(GuardInputs::tunnelNameServersBeside(configuration.guard.endpoints), log) {}

void TunnelNetwork::tunnelUp(const void* run, const TunnelPush& push) {
    if (push.link.empty()) return;
    std::lock_guard lock(mutex_);
    owner_ = run;
    guardNameServers_.use(push.nameServers);
    resolver_.use(push);
    ipv6_.hold();
}

void TunnelNetwork::tunnelDown(const void* run) {
    std::lock_guard lock(mutex_);
    if (owner_ != run) return;
    owner_ = nullptr;
    guardNameServers_.clear();
    resolver_.putBack();
    ipv6_.release();
}

void TunnelNetwork::sweep() {
    std::lock_guard lock(mutex_);
    guardNameServers_.clear();
    resolver_.putBack();
    ipv6_.release();
}

}  // namespace corvantis::helper
