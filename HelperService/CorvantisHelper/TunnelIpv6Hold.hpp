#pragma once

#include "HelperService/CorvantisHelper/HelperLog.hpp"
#include "HelperService/CorvantisHelper/NftablesWatch.hpp"
#include "platform/foundation/ProcessLauncher.hpp"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace corvantis::helper {

// While a tunnel is up, IPv6 that the tunnel does not carry stays in: an nftables table of its
// own drops IPv6 leaving by any interface but loopback and the tunnels (neighbour discovery
// aside), whether or not the kill switch is on. A firewall rule rather than a change to openvpn's
// profile, because it leaves IPv6 that a server does carry alone and needs nothing of the server.
// Another program's firewall change (a reload, `nft flush ruleset`) does not take it away: the
// hold hears every change and puts its table back when it no longer stands as written.
// `hold` and `release` come from one caller at a time; the watch's thread reasserts.
class TunnelIpv6Hold {
public:
    static constexpr const char* tableName = "corvantis_tunnel_ipv6";

    TunnelIpv6Hold(std::filesystem::path nft, std::shared_ptr<platform::foundation::ProcessLauncher> launcher,
                   std::shared_ptr<HelperLog> log);

    // Puts the table in place and keeps it there; while holding already, only puts it back
    // where it no longer stands. An error when it does not stand: IPv6 then leaves in clear.
    platform::foundation::Expected<void> hold();
    // Takes the table away by its name, whatever a listing (which may not come in time) would
    // say; nothing when there is no table, so that a start-up check changes no firewall.
    void release();

    // The table exactly as nft lists it, so that a listing that differs in anything, absence
    // included, shows another program's change.
    static std::string tableText();

private:
    platform::foundation::Expected<void> reassert();
    platform::foundation::Expected<void> put() const;
    bool stands() const;
    // The table as nft lists it; none when nft lists no such table.
    std::optional<std::string> listing() const;
    platform::foundation::Expected<void> run(const std::string& script) const;

    const std::filesystem::path nft_;
    const std::shared_ptr<platform::foundation::ProcessLauncher> launcher_;
    const std::shared_ptr<HelperLog> log_;
    // Guards the flags and `watch_`; never held while nft runs.
    mutable std::mutex mutex_;
    bool holding_ = false;
    bool presenceOnly_ = false;
    std::unique_ptr<NftablesWatch> watch_;
};

}  // namespace corvantis::helper
