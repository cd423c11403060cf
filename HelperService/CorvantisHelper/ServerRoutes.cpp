#include "HelperService/CorvantisHelper/ServerRoutes.hpp"

#include <algorithm>

namespace corvantis::helper {

using platform::foundation::Expected;

ServerRoutes::ServerRoutes(std::shared_ptr<RouteTable> routes, std::shared_ptr<HelperLog> log)
    : routes_(std::move(routes)), log_(std::move(log)) {}

Expected<void> ServerRoutes::addHost(const Ipv4Route& route) {
    std::lock_guard lock(mutex_);
    gateway_ = route.gateway;
    auto done = make(route);
    routeServers(route.destination);
    return done;
}

Expected<void> ServerRoutes::removeHost(const Ipv4Route& route) {
    std::lock_guard lock(mutex_);
    return takeAway(route);
}

void ServerRoutes::useServers(const std::vector<Ipv4Address>& servers) {
    std::lock_guard lock(mutex_);
    if (gateway_) {
        for (const auto& server : servers_) {
            const Ipv4Route route{server, 32, *gateway_};
            if (std::find(servers.begin(), servers.end(), server) != servers.end()) continue;
            // Only what this helper made: one taken away meanwhile, or never made here, is not its to take.
            if (std::find(made_.begin(), made_.end(), route) == made_.end()) continue;
            if (auto gone = takeAway(route); !gone) {
                log_->notice("The route to an earlier VPN server stays: " + gone.error().message);
            }
        }
    }
    // One route an address, however many of its ports and protocols the run may contact.
    servers_.clear();
    for (const auto& server : servers) {
        if (std::find(servers_.begin(), servers_.end(), server) == servers_.end()) servers_.push_back(server);
    }
    routeServers(std::nullopt);
}

Expected<void> ServerRoutes::make(const Ipv4Route& route) {
    const bool ours = std::find(made_.begin(), made_.end(), route) != made_.end();
    auto done = routes_->add(route);
    if (done) {
        std::erase(foundInPlace_, route);
        if (!ours) made_.push_back(route);
        return done;
    }
    if (done.error().code != EEXIST) return done;
    // openvpn routes its own server, and another program may have routed the host before.
    if (!ours && std::find(foundInPlace_.begin(), foundInPlace_.end(), route) == foundInPlace_.end()) {
        foundInPlace_.push_back(route);
        log_->notice("The /32 route is in place already; it stays its maker's");
    }
    return {};
}

Expected<void> ServerRoutes::takeAway(const Ipv4Route& route) {
    if (std::find(foundInPlace_.begin(), foundInPlace_.end(), route) != foundInPlace_.end()) {
        log_->notice("The /32 route is not the helper's: it stays with its maker");
        return {};
    }
    std::erase(made_, route);
    auto done = routes_->remove(route);
    // Gone already (the link went down with it): what was asked for holds.
    if (!done && done.error().code == ESRCH) return {};
    return done;
}

void ServerRoutes::routeServers(const std::optional<Ipv4Address>& routedAlready) {
    if (!gateway_) return;
    for (const auto& server : servers_) {
        if (server == routedAlready) continue;
        if (auto routed = make({server, 32, *gateway_}); !routed) {
            log_->notice("A VPN server was not routed through the gateway: " + routed.error().message);
        }
    }
}

}  // namespace corvantis::helper
