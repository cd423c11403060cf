#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvantis::helper::OpenVpnEndedReply {

// Leads the output in the helper's replies to an OpenVPN start.
inline constexpr std::string_view outputLead = "OpenVPN ended with output:";

// The helper's reply to an OpenVPN start when no tunnel came up: {"ended", "OpenVPN ended with
// output:<output>\n"}, the output being openvpn's, or the helper's reason for not starting it.
std::vector<std::string> of(const std::string& output);

// The reason for refusing a start whose server's name does not resolve, with the resolver's
// `cause` ("Name or service not known"): the one refusal the application tells the person
// about, so both sides make and read it here.
std::string unresolvedServerName(std::string_view cause);

// The resolver's cause when `reply` is an "ended" reply whose output is that reason and nothing
// else (a line of text of its own); none for every other reply.
std::optional<std::string> unresolvedServerNameCause(const std::vector<std::string>& reply);

}  // namespace corvantis::helper::OpenVpnEndedReply
