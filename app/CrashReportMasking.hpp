#pragma once

#include "platform/crashreporting/CrashReportTypes.hpp"

#include <cstddef>

namespace corvantis {

// Texts of a report beyond this many bytes (a reply body may run to megabytes) keep their start
// only, followed by `cutMarker` and the text's full length: "… [cut from 8388608 bytes]".
inline constexpr std::size_t longestReportedText = 16 * 1024;
inline constexpr const char* cutMarker = "… [cut from ";
// A text that hides more levels of encoding than masking may decode is sent as this marker and
// its length instead: "[not checked, 16384 bytes]".
inline constexpr const char* uncheckedMarker = "[not checked, ";

// The crash reporter's last look at every event. Long texts are cut first, so that masking a
// reply of megabytes costs no more than one of kilobytes. Then every secret the client holds (the
// account's password as typed and as stored, access tokens, VPN passwords, OpenVPN profiles,
// whatever the keychain handed out) and every one the event names itself (the credentials of an
// Authorization value, the values of reply members such as "access_token", "refresh_token",
// "id_token" or "freeradius_pass" in any spelling, read from the raw and whole texts, so a body
// that does not parse and a member beyond the cut hide none, also inside texts that hold a reply
// of their own) is masked wherever it appears, in any form that JSON, a URL, an HTML page,
// Base64 or a Python bytes value writes, nested in one another (see `EncodedLayers`): message,
// contexts, extras, breadcrumbs and user, object keys included; a secret member's value is
// masked whatever it holds. The report of a failed request (the context "API request", or a
// request body in the extras) loses the user name as well, in its body and in the reply. The
// extras' "request.httpBody" is reported as its plain text, an absent one as "nil". The device
// id stays: it is the reports' user id, which the user quotes to support. Its cost is linear in
// the event's size, whatever the reply: an event that would cost more goes with its texts as
// `uncheckedMarker`. Never drops an event. Safe from any thread; the reporter runs it off the
// main queue.
platform::crashreporting::Event maskCredentials(platform::crashreporting::Event event);

}  // namespace corvantis
