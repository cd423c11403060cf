#pragma once

#include "platform/foundation/Expected.hpp"

#include <filesystem>
#include <memory>

namespace corvantis::testbed {

// The testbed's server found by its name, as a LAN's hosts file would give it: a copy of
// /etc/hosts with OpenVpnTestbed::serverName added, bound over /etc/hosts while the object lives,
// so that the helper's system resolver answers the name its profile gives. Only inside
// scripts/sandbox, whose mount namespace is the caller's own: this machine's /etc stays as it is.
class ServerNameInHosts {
public:
    // Keeps the copy in `folder`, which must stay while the object lives.
    static platform::foundation::Expected<std::unique_ptr<ServerNameInHosts>> bind(const std::filesystem::path& folder);
    // Uncovers the real /etc/hosts again.
    ~ServerNameInHosts();
    ServerNameInHosts(const ServerNameInHosts&) = delete;
    ServerNameInHosts& operator=(const ServerNameInHosts&) = delete;

private:
    ServerNameInHosts() = default;
};

}  // namespace corvantis::testbed
