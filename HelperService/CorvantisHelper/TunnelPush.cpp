#include "HelperService/CorvantisHelper/TunnelPush.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <sstream>
#include <vector>

namespace corvantis::helper {

namespace {

constexpr std::string_view linkPrefix = "tunnel-link ";
constexpr std::string_view optionPrefix = "pushed-option ";

bool isLinkName(const std::string& name) {
    return !name.empty() && name.size() < 16 && std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '.' || c == '_' || c == '-';
    });
}

// Why a pushed value cannot be a search domain; empty when it can be one. A search domain is
// put behind every short name the system looks up, so only a real domain name will do: two or
// more labels of 1 to 63 letters, digits and inner hyphens, 253 characters at most, whose top
// label is not a number (that would be an address, "1.2.3.4") and not one that RFC 6761 keeps
// from every name server ("localhost", "invalid"). A single label ("localhost", "nameserver")
// is no domain.
std::string whyNoSearchDomain(const std::string& name) {
    if (name.empty() || name.size() > 253) return "not a domain name";
    std::vector<std::string> labels;
    std::istringstream parts(name);
    for (std::string label; std::getline(parts, label, '.');) labels.push_back(label);
    if (name.back() == '.') labels.emplace_back();
    for (const auto& label : labels) {
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
            !std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) != 0 || c == '-'; })) {
            return "not a domain name";
        }
    }
    if (labels.size() < 2) return "a single label, no domain";
    const auto& top = labels.back();
    if (std::all_of(top.begin(), top.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
        return "an address, no domain name";
    }
    if (top == "localhost" || top == "invalid") return "a special-use name that no name server answers";
    return {};
}

// Why an address cannot be a name server behind the tunnel; empty when it can be one.
std::string whyNoServer(const Ipv4Address& address) {
    const std::uint32_t value = ntohl(address.networkOrder());
    if ((value >> 24) == 127) return "a loopback address";
    if ((value >> 24) == 0) return "an unspecified address";
    if (value == 0xffffffffu) return "the broadcast address";
    if ((value >> 28) == 0xe) return "a multicast address";
    if ((value >> 28) == 0xf) return "a reserved address";
    return {};
}

}  // namespace

bool TunnelPush::take(std::string_view line) {
    if (line == "tunnel-report-end") {
        complete = true;
        return true;
    }
    if (line.starts_with(linkPrefix)) {
        // A new report: nothing of an earlier one carries over.
        *this = {};
        const std::string name(line.substr(linkPrefix.size()));
        if (isLinkName(name)) link = name;
        return true;
    }
    if (!line.starts_with(optionPrefix)) return false;
    std::istringstream words{std::string(line.substr(optionPrefix.size()))};
    std::string directive, kind, value, rest;
    if (!(words >> directive >> kind >> value) || (words >> rest) || directive != "dhcp-option") return true;
    if (kind == "DNS" || kind == "DNS6") {
        const auto server = Ipv4Address::parse(value);
        if (!server) {
            leaveOut("name server " + value.substr(0, 64) + ": not an IPv4 address");
        } else if (const auto why = whyNoServer(*server); !why.empty()) {
            leaveOut("name server " + value + ": " + why + ", no server behind the tunnel");
        } else if (std::find(nameServers.begin(), nameServers.end(), *server) != nameServers.end()) {
            return true;
        } else if (nameServers.size() == nameServerLimit) {
            leaveOut("name server " + value + ": more than " + std::to_string(nameServerLimit));
        } else {
            nameServers.push_back(*server);
        }
    } else if (kind == "DOMAIN" || kind == "DOMAIN-SEARCH") {
        std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
        if (const auto why = whyNoSearchDomain(value); !why.empty()) {
            leaveOut("domain " + value.substr(0, 64) + ": " + why);
        } else if (std::find(domains.begin(), domains.end(), value) != domains.end()) {
            return true;
        } else if (domains.size() == domainLimit) {
            leaveOut("domain " + value + ": more than " + std::to_string(domainLimit));
        } else {
            domains.push_back(value);
        }
    }
    return true;
}

void TunnelPush::leaveOut(std::string what) {
    ++leftOutCount;
    if (leftOut.size() < namedLeftOutLimit) leftOut.push_back(std::move(what));
}

}  // namespace corvantis::helper
