#include "HelperService/CorvantisHelper/SystemHostNameResolver.hpp"


#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <optional>
#include <thread>

namespace corvantis::helper {

using platform::foundation::Error;
using platform::foundation::Expected;

namespace {

// A resolver that cannot be asked for a moment (the resolver file or the firewall changing as a
// tunnel ends) answers EAI_AGAIN; the lookup tries again until its deadline rather than refuse.
constexpr auto transientRetryPause = std::chrono::milliseconds(200);

Expected<std::vector<Ipv4Address>> lookUp(const std::string& name, bool& transient) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int failure = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    transient = failure == EAI_AGAIN;
    if (failure != 0) {
        return Error{failure == EAI_SYSTEM ? errno : EHOSTUNREACH, ::gai_strerror(failure)};
    }
    std::vector<Ipv4Address> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        const auto& socketAddress = *reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        const auto address = Ipv4Address::fromNetworkOrder(socketAddress.sin_addr.s_addr);
        if (std::find(addresses.begin(), addresses.end(), address) == addresses.end()) addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (addresses.empty()) return Error{EHOSTUNREACH, "it has no IPv4 address"};
    return addresses;
}

// What the lookup's thread and the waiting caller share; whichever is last frees it.
struct Lookup {
    std::mutex mutex;
    std::condition_variable finished;
    std::optional<Expected<std::vector<Ipv4Address>>> result;
};

}  // namespace

Expected<std::vector<Ipv4Address>> SystemHostNameResolver::addressesOf(const std::string& name,
                                                                       std::chrono::steady_clock::time_point deadline) {
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, name, deadline] {
            bool transient = false;
            auto result = lookUp(name, transient);
            while (transient && std::chrono::steady_clock::now() + transientRetryPause < deadline) {
                std::this_thread::sleep_for(transientRetryPause);
                result = lookUp(name, transient);
            }
            std::lock_guard lock(lookup->mutex);
            lookup->result.emplace(std::move(result));
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        return Error{error.code().value(), std::string("the lookup could not start: ") + error.what()};
    }
    std::unique_lock lock(lookup->mutex);
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->result.has_value(); })) {
        return Error{ETIMEDOUT, "no answer in time"};
    }
    return std::move(*lookup->result);
}

}  // namespace corvantis::helper
