#pragma once

#include <optional>
#include <string>

namespace corvantis {

// What an OpenVPN start came to, as the helper answered it.
struct OpenVpnStartAnswer {
    bool connected = false;
    // The resolver's cause when the helper refused the start because the server's name does not
    // resolve: the one refusal the person is told about.
    std::optional<std::string> unresolvedServerName;

    bool operator==(const OpenVpnStartAnswer&) const = default;
};

}  // namespace corvantis
