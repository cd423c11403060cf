#pragma once

#include <array>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace corvantis {

// Finds the values of the members under which a backend hands out secrets ("access_token",
// "refresh_token", "id_token", "token", "password", "freeradius_pass", the OpenVPN profiles),
// their names spelled in any case, camelCase or snake_case, in the raw text of a reply, whether
// or not it parses: cut short, with bytes after its end, nested too deep, too large for the
// reader, a member holding a list instead of a text, a key given twice or written with escapes.
// It reads tokens only, in one pass without recursion that passes over each byte a bounded
// number of times, so no body makes it slow or deep; only `collect` reads on into the texts that
// hold a reply of their own, one level after another, within a bound of work.
class SecretMembers {
public:
    // The names as the backend writes them; see `isSecretName` for the other spellings.
    static constexpr std::array<std::string_view, 8> names{
        "access_token", "refresh_token",   "id_token",          "token",
        "password",     "freeradius_pass", "tcp_server_config", "udp_server_config"};

    // Where a secret member's value lies in a text: inside the quotes of a text value, the
    // whole value otherwise, up to the end when the text ends first.
    struct Span {
        std::size_t begin;
        std::size_t end;
        bool isText;
    };

    // What reading a text with the replies inside it cost.
    struct Reading {
        // False when the replies nested in the text would cost more than `mostBytesRead` or lie
        // deeper than `deepestNesting`: what they hold was not read.
        bool complete = true;
        // The bytes passed over at every level, each search counting what it looked at.
        std::size_t bytesRead = 0;
    };

    SecretMembers() = delete;

    static std::vector<Span> spansIn(std::string_view text);
    // How many replies deep within texts of replies `collect` looks; as deep as JSON nests.
    static constexpr std::size_t deepestNesting = 256;
    // The most `collect` reads of a text of `size` bytes, a small multiple of it: a reply inside
    // a reply is a few levels deep, each level no longer than the one around it.
    static constexpr std::size_t mostBytesRead(std::size_t size) { return 16 * size + 64 * 1024; }

    // The secret texts the members hold, decoded from their escapes, also those of a reply
    // written as a text inside the reply, at any depth within the bound. It holds at most one
    // decoded copy of the text: each level is decoded where the one around it stood.
    [[nodiscard]] static Reading collect(std::string_view text, std::set<std::string>& found);
    // Whether a member of this name holds a secret: one of `names`, without regard to case,
    // "_" or "-" ("accessToken", "ACCESS-TOKEN", "idToken").
    static bool isSecretName(std::string_view name);
};

}  // namespace corvantis
