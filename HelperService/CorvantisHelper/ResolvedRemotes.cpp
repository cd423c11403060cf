/*
 * Builds a copy of a profile in which every "remote" that names a host is replaced by one "remote"
 * per address it resolves to. Blocks and all other directives are kept unchanged and in order.
 * Each host name is looked up once per call, every lookup shares one deadline, and a single
 * unresolved name fails the whole profile. Remotes are capped at
 * `OpenVpnProfileParser::mostRemotes`, and exact duplicates are dropped.
 */
#include "HelperService/CorvantisHelper/ResolvedRemotes.hpp"

#include "HelperService/CorvantisHelperInterface/OpenVpnEndedReply.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnProfileParser.hpp"

#include <algorithm>
#include <map>

namespace corvantis::helper::ResolvedRemotes {

using platform::foundation::Error;
using platform::foundation::Expected;

Expected<OpenVpnProfile> of(const OpenVpnProfile& profile, HostNameResolver& resolver,
                            std::chrono::steady_clock::time_point deadline) {
    OpenVpnProfile resolved{{}, profile.blocks};
    std::map<std::string, std::vector<Ipv4Address>> looked;
    std::size_t remotes = 0;
    const auto addRemote = [&](OpenVpnDirective remote) {
        const auto& directives = resolved.directives;
        // Past the cap, further remotes, literal ones too, are dropped without an error; a
        // duplicate does not count toward the cap.
        if (remotes == OpenVpnProfileParser::mostRemotes ||
            std::find(directives.begin(), directives.end(), remote) != directives.end()) {
            return;
        }
        resolved.directives.push_back(std::move(remote));
        ++remotes;
    };
    for (const auto& directive : profile.directives) {
        // A "remote" without arguments has no host to resolve and passes through as it stands,
        // outside the count.
        if (directive.name != "remote" || directive.arguments.empty()) {
            resolved.directives.push_back(directive);
            continue;
        }
        const auto& host = directive.arguments.front();
        // An IPv4 literal needs no lookup and is kept as written.
        if (Ipv4Address::parse(host)) {
            addRemote(directive);
            continue;
        }
        auto known = looked.find(host);
        if (known == looked.end()) {
            auto addresses = resolver.addressesOf(host, deadline);
            if (!addresses) {
                // The resolver's reason is wrapped as the reply that names an unresolved server.
                return Error{addresses.error().code, OpenVpnEndedReply::unresolvedServerName(addresses.error().message)};
            }
            known = looked.emplace(host, std::move(addresses.value())).first;
        }
        for (const auto& address : known->second) {
            auto literal = directive;
            // Only the host is replaced, so a port or protocol after it carries over: a name with
            // two addresses gives two remotes that differ in their first argument alone.
            literal.arguments.front() = address.text();
            addRemote(std::move(literal));
        }
    }
    return resolved;
}

}  // namespace corvantis::helper::ResolvedRemotes
