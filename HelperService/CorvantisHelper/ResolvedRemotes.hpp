#pragma once

#include "HelperService/CorvantisHelper/HostNameResolver.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnProfile.hpp"
#include "platform/foundation/Expected.hpp"

#include <chrono>

namespace corvantis::helper {

// The profile root's openvpn runs names its servers by address only: a `remote` given by host
// name becomes one `remote` per IPv4 address the name has, in the resolver's order, with the
// same port and transport, so that openvpn can contact nothing but the endpoints the kill-switch
// guard is told of. Remotes given by address stay as they are; none appears twice, and no more
// than the profile reader's limit are kept.
namespace ResolvedRemotes {

// Every name is looked up once, all by `deadline`; a name that has no address ends it with
// the reason, since a run that could reach only part of its servers is not what was asked for.
platform::foundation::Expected<OpenVpnProfile> of(const OpenVpnProfile& profile, HostNameResolver& resolver,
                                                  std::chrono::steady_clock::time_point deadline);

}  // namespace ResolvedRemotes

}  // namespace corvantis::helper
