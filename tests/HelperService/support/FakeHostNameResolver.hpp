#pragma once

#include "HelperService/CorvantisHelper/HostNameResolver.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvantis::testing {

// Host names answered from a table; any other name gets `everyOtherName` where that is set, and
// otherwise does not resolve, as the system's resolver says it. Records every name asked.
class FakeHostNameResolver final : public helper::HostNameResolver {
public:
    platform::foundation::Expected<std::vector<helper::Ipv4Address>> addressesOf(const std::string& name,
                                                                                 std::chrono::steady_clock::time_point) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(name);
        const auto known = addresses.find(name);
        if (known == addresses.end() && everyOtherName) return std::vector{*helper::Ipv4Address::parse(*everyOtherName)};
        if (known == addresses.end() || known->second.empty()) {
            return platform::foundation::Error{EHOSTUNREACH, "Name or service not known"};
        }
        std::vector<helper::Ipv4Address> parsed;
        for (const auto& text : known->second) parsed.push_back(*helper::Ipv4Address::parse(text));
        return parsed;
    }

    std::vector<std::string> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    // Set before the helper is in use.
    std::map<std::string, std::vector<std::string>> addresses;
    std::optional<std::string> everyOtherName;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

}  // namespace corvantis::testing
