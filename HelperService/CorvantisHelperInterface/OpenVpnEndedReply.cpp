/*
 * Builds and reads the helper's "ended" reply to an OpenVPN start, and the one refusal inside it
 * that the application picks out: a server name that does not resolve. `of` and
 * `unresolvedServerName` nest into the exact text that `unresolvedServerNameCause` peels back, so
 * the leads and the closing ")\n" must change together on both sides.
 */
#include "HelperService/CorvantisHelperInterface/OpenVpnEndedReply.hpp"

#include <algorithm>

namespace corvantis::helper::OpenVpnEndedReply {

namespace {

constexpr std::string_view unresolvedLead = "the VPN server's name does not resolve (";
constexpr std::string_view unresolvedEnd = ")\n";
// Longer than any resolver's reason; what goes beyond is no reason to show.
constexpr std::size_t longestCause = 200;

}  // namespace

std::vector<std::string> of(const std::string& output) {
    return {"ended", std::string(outputLead) + output + "\n"};
}

std::string unresolvedServerName(std::string_view cause) {
    return std::string(unresolvedLead) + std::string(cause) + ")";
}

std::optional<std::string> unresolvedServerNameCause(const std::vector<std::string>& reply) {
    if (reply.size() < 2 || reply[0] != "ended") return std::nullopt;
    std::string_view text = reply[1];
    // Both leads must appear in this order. For example, "OpenVPN ended with output:the VPN
    // server's name does not resolve (Name or service not known)\n" loses both leads here and
    // ")\n" below, leaving "Name or service not known".
    for (const auto part : {outputLead, unresolvedLead}) {
        if (!text.starts_with(part)) return std::nullopt;
        text.remove_prefix(part.size());
    }
    if (!text.ends_with(unresolvedEnd)) return std::nullopt;
    text.remove_suffix(unresolvedEnd.size());
    // Rejecting bytes below 0x20 and 0x7f turns away output that has a further line after the
    // reason. Bytes from 0x80 up pass, so a UTF-8 cause survives.
    const bool printable = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= 0x20 && c != 0x7f; });
    if (text.empty() || text.size() > longestCause || !printable) return std::nullopt;
    return std::string(text);
}

}  // namespace corvantis::helper::OpenVpnEndedReply
