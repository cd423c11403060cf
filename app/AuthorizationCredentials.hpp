#pragma once

#include <set>
#include <string>
#include <string_view>

namespace corvantis {

// The credentials that an Authorization value carries under the Bearer or the Token scheme,
// wherever a text quotes one: a request's headers, a server's or a proxy's echo of them in a
// reply, a log line. Schemes match without regard to case ("bearer", "BEARER"); "Token" only
// where an Authorization name stands before it ("Authorization: Token …", "HTTP_AUTHORIZATION=…"),
// since the word is common in plain text. One pass over the text.
class AuthorizationCredentials {
public:
    AuthorizationCredentials() = delete;

    static void collect(std::string_view text, std::set<std::string>& found);
};

}  // namespace corvantis
