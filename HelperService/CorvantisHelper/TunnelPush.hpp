#pragma once

#include "HelperService/CorvantisHelperInterface/Ipv4Address.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvantis::helper {

// What the up script reports of a tunnel as it comes up, before openvpn routes anything into
// it: its device ("tunnel-link tun0"), each option the server pushed ("pushed-option
// dhcp-option DNS 10.8.0.1", from openvpn's foreign_option_N), then "tunnel-report-end". A
// report stands alone: its device line starts a new record. Only what parses strictly is kept:
// a device name as the kernel allows it, IPv4 name servers that a server behind the tunnel can
// have, search domains that are real domain names (dotted, of letters, digits and hyphens, not
// an address, not a single word such as "localhost"); and no more of them than the system's
// resolver uses.
struct TunnelPush {
    // glibc's resolver asks the first three name servers of its file and no others (MAXNS), so
    // a fourth would only be let out by the guard and never asked.
    static constexpr std::size_t nameServerLimit = 3;
    // glibc's historical search-list limit (MAXDNSRCH); each domain is one more query for every
    // name that does not resolve, and a server has no business pushing a longer list.
    static constexpr std::size_t domainLimit = 6;
    // How many left-out values the record keeps by name for the log; the rest only count.
    static constexpr std::size_t namedLeftOutLimit = 8;

    std::string link;
    std::vector<Ipv4Address> nameServers;
    std::vector<std::string> domains;
    // What the report offered that is not used, each with the reason: the first few by name.
    std::vector<std::string> leftOut;
    std::size_t leftOutCount = 0;
    bool complete = false;

    // Takes one line of openvpn's output; false when it is no line of the up script's report.
    bool take(std::string_view line);

private:
    void leaveOut(std::string what);
};

}  // namespace corvantis::helper
