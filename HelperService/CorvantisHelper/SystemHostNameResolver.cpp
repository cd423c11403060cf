/*
 * Resolves a host name to its IPv4 addresses with getaddrinfo on a detached thread for each
 * lookup, so the caller can stop waiting at a deadline. A shared counter bounds the lookups still
 * without an answer. A shared Lookup carries the result from the thread to the caller. Both are
 * held by shared_ptr, so a thread left behind frees them when it ends.
 */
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

Expected<std::vector<Ipv4Address>> lookUp(const std::string& name, bool& transient) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int failure = ::getaddrinfo(name.c_str(), nullptr, &hints, &found);
    // Only EAI_AGAIN marks a failure as worth asking again.
    transient = failure == EAI_AGAIN;
    if (failure != 0) {
        // EAI_SYSTEM carries its cause in errno; every other failure becomes EHOSTUNREACH with
        // getaddrinfo's text.
        return Error{failure == EAI_SYSTEM ? errno : EHOSTUNREACH, ::gai_strerror(failure)};
    }
    std::vector<Ipv4Address> addresses;
    for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        const auto& socketAddress = *reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        const auto address = Ipv4Address::fromNetworkOrder(socketAddress.sin_addr.s_addr);
        // Duplicates are dropped, and each address keeps the place of its first appearance.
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

SystemHostNameResolver::SystemHostNameResolver(std::size_t mostLookups) : mostLookups_(mostLookups) {}

Expected<std::vector<Ipv4Address>> SystemHostNameResolver::addressesOf(const std::string& name,
                                                                       std::chrono::steady_clock::time_point deadline) {
    {
        std::lock_guard lock(going_->mutex);
        // Checked and raised under one lock, so two callers cannot both pass the limit.
        if (going_->count >= mostLookups_) {
            return Error{EBUSY, std::to_string(going_->count) + " earlier lookups have no answer yet"};
        }
        ++going_->count;
    }
    auto lookup = std::make_shared<Lookup>();
    try {
        std::thread([lookup, going = going_, name, deadline] {
            bool transient = false;
            auto result = lookUp(name, transient);
            auto pause = firstRetryPause;
            // A retry happens only when its pause ends before the deadline. With 600 ms left, the
            // 250 ms pause is taken; at 250 ms the next pause of 500 ms would end at 750, so the
            // loop stops with the second answer.
            for (int retry = 0; retry < transientRetries && transient && std::chrono::steady_clock::now() + pause < deadline;
                 ++retry, pause *= 2) {
                std::this_thread::sleep_for(pause);
                result = lookUp(name, transient);
            }
            {
                std::lock_guard lock(going->mutex);
                // The count drops before the result is published, so a thread counts until its own
                // lookup is done.
                --going->count;
            }
            std::lock_guard lock(lookup->mutex);
            lookup->result.emplace(std::move(result));
            lookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error& error) {
        // std::thread throws system_error when no thread can start; the place taken above is given
        // back.
        std::lock_guard lock(going_->mutex);
        --going_->count;
        return Error{error.code().value(), std::string("the lookup could not start: ") + error.what()};
    }
    std::unique_lock lock(lookup->mutex);
    // On time-out the thread keeps its own reference to `lookup` and fills it later, unread.
    if (!lookup->finished.wait_until(lock, deadline, [&] { return lookup->result.has_value(); })) {
        return Error{ETIMEDOUT, "no answer in time"};
    }
    return std::move(*lookup->result);
}

}  // namespace corvantis::helper
