#pragma once

#include "HelperService/CorvantisHelper/HelperLog.hpp"
#include "HelperService/CorvantisHelper/RouteTable.hpp"

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace corvantis::helper {

// The host routes through the physical gateway that keep the VPN servers and the name servers
// reachable while the kill switch or the Shield has taken the default route away. The
// application asks for them by the addresses it knows; the servers a run contacts are the
// addresses the helper resolved, and get theirs through the same gateway. A route found in place
// (openvpn's own to its server, which openvpn removes as it ends) is left to its maker; any other
// is taken away when asked, also one an earlier run of the helper made. Calls come from any
// connection's thread.
class ServerRoutes {
public:
    ServerRoutes(std::shared_ptr<RouteTable> routes, std::shared_ptr<HelperLog> log);

    // A host route through the physical gateway, which the current servers are routed through
    // too. One in place already is no failure.
    platform::foundation::Expected<void> addHost(const Ipv4Route& route);
    // Takes away a host route; one the helper found in place stays.
    platform::foundation::Expected<void> removeHost(const Ipv4Route& route);
    // The servers of the run starting now: routed through the physical gateway once the
    // application has named it; the helper's routes to the servers before them go.
    void useServers(const std::vector<Ipv4Address>& servers);

private:
    // The route is in place when this returns without an error; it is the helper's when made here.
    platform::foundation::Expected<void> make(const Ipv4Route& route);
    platform::foundation::Expected<void> takeAway(const Ipv4Route& route);
    void routeServers(const std::optional<Ipv4Address>& routedAlready);

    const std::shared_ptr<RouteTable> routes_;
    const std::shared_ptr<HelperLog> log_;
    std::mutex mutex_;
    std::optional<Ipv4Address> gateway_;
    std::vector<Ipv4Address> servers_;
    // The routes the helper made and has not taken away, and those it found made by another.
    std::vector<Ipv4Route> made_;
    std::vector<Ipv4Route> foundInPlace_;
};

}  // namespace corvantis::helper
