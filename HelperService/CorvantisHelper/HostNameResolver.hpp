#pragma once

#include "HelperService/CorvantisHelperInterface/Ipv4Address.hpp"
#include "platform/foundation/Expected.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace corvantis::helper {

// Turns a server's host name into the IPv4 addresses it has: the kill-switch guard handles IPv4
// alone, so an address of another family is no use to a run.
class HostNameResolver {
public:
    virtual ~HostNameResolver() = default;

    // In the resolver's order, each once. An error when the name has none or the answer has not
    // come by `deadline`; its text is the cause alone and never names the host, which is the
    // caller's.
    virtual platform::foundation::Expected<std::vector<Ipv4Address>> addressesOf(
        const std::string& name, std::chrono::steady_clock::time_point deadline) = 0;
};

}  // namespace corvantis::helper
