#pragma once

#include "HelperService/CorvantisHelper/HostNameResolver.hpp"

#include <cstddef>
#include <memory>
#include <mutex>

namespace corvantis::helper {

// The system's resolver (getaddrinfo: the hosts file, then the name servers of the resolver
// configuration). getaddrinfo cannot be given a time limit or be cancelled, so each lookup runs
// on a thread of its own that the caller stops waiting for at the deadline; a lookup left behind
// ends by the resolver's own time-outs and touches nothing but its own result. Those threads are
// bounded: while `mostLookups` lookups have no answer, left behind or not, a further one is
// refused at once.
class SystemHostNameResolver final : public HostNameResolver {
public:
    // A resolver that cannot be asked for a moment (the resolver file or the firewall changing as
    // a tunnel ends) answers EAI_AGAIN, as does one whose server fails: it is asked again this many
    // times, after pauses that double from `firstRetryPause`, while the deadline allows.
    static constexpr int transientRetries = 3;
    static constexpr std::chrono::milliseconds firstRetryPause{250};

    explicit SystemHostNameResolver(std::size_t mostLookups);

    platform::foundation::Expected<std::vector<Ipv4Address>> addressesOf(const std::string& name,
                                                                         std::chrono::steady_clock::time_point deadline) override;

private:
    // The lookups going, shared with their threads, which may outlive this resolver.
    struct Going {
        std::mutex mutex;
        std::size_t count = 0;
    };

    const std::size_t mostLookups_;
    const std::shared_ptr<Going> going_ = std::make_shared<Going>();
};

}  // namespace corvantis::helper
