#pragma once

#include "HelperService/CorvantisHelper/HostNameResolver.hpp"

namespace corvantis::helper {

// The system's resolver (getaddrinfo: the hosts file, then the name servers of the resolver
// configuration). getaddrinfo cannot be given a time limit or be cancelled, so each lookup runs
// on a thread of its own that the caller stops waiting for at the deadline; a lookup left behind
// ends by the resolver's own time-outs and touches nothing but its own result.
class SystemHostNameResolver final : public HostNameResolver {
public:
    platform::foundation::Expected<std::vector<Ipv4Address>> addressesOf(const std::string& name,
                                                                         std::chrono::steady_clock::time_point deadline) override;
};

}  // namespace corvantis::helper
