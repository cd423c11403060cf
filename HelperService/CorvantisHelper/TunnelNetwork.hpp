#pragma once

#include "HelperService/CorvantisHelper/GuardNameServersFile.hpp"
#include "HelperService/CorvantisHelper/TunnelIpv6Hold.hpp"
#include "HelperService/CorvantisHelper/TunnelPush.hpp"
#include "HelperService/CorvantisHelper/TunnelResolver.hpp"

#include <vector>

namespace corvantis::helper {

// What the system's network holds for the life of a tunnel: the pushed name servers as its
// resolvers and IPv6 kept in. They belong to the run whose tunnel came up last and is still up:
// the end of any other run leaves them as they are, and the end of that run hands them to the
// run whose tunnel was up before it, or, when none is, takes them back. The helper's start
// takes back what a killed helper left. Calls come one at a time, from the runs' network queue
// or from the helper's start before it serves anyone: they run nft and resolvectl, which no lock
// may wait for, and need no lock of their own.
class TunnelNetwork {
public:
    TunnelNetwork(const HelperConfiguration& configuration, std::shared_ptr<platform::foundation::ProcessLauncher> launcher,
                  std::shared_ptr<HelperLog> log);

    // `run` identifies the caller; each report stands alone, and a later one of the same run
    // takes the place of its earlier one. A push without a device changes nothing. An error when
    // IPv6 cannot be held in: the tunnel would not keep what it is to keep.
    platform::foundation::Expected<void> tunnelUp(const void* run, const TunnelPush& push);
    void tunnelDown(const void* run);
    void sweep();

    const TunnelResolver& resolver() const { return resolver_; }

private:
    struct UpTunnel {
        const void* run;
        TunnelPush push;
    };

    void logLeftOut(const TunnelPush& push) const;

    const std::shared_ptr<HelperLog> log_;
    TunnelResolver resolver_;
    TunnelIpv6Hold ipv6_;
    const GuardNameServersFile guardNameServers_;
    // The runs whose tunnel is up, in the order they came up: the last one's is in force.
    std::vector<UpTunnel> up_;
};

}  // namespace corvantis::helper
