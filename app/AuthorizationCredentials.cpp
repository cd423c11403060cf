#include "app/AuthorizationCredentials.hpp"

namespace corvantis {

namespace {
char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The characters of a bearer token (RFC 6750), a JWT's among them.
bool isTokenCharacter(char c) {
    return isWordCharacter(c) || std::string_view("-.~+/=").find(c) != std::string_view::npos;
}

// Whether the word `lower` (in lower case) stands at text[at], in any case, as a whole word.
bool wordAt(std::string_view text, std::size_t at, std::string_view lower) {
    if (at + lower.size() > text.size() || (at > 0 && isWordCharacter(text[at - 1]))) return false;
    for (std::size_t i = 0; i < lower.size(); ++i) {
        if (lowerCase(text[at + i]) != lower[i]) return false;
    }
    return at + lower.size() == text.size() || !isWordCharacter(text[at + lower.size()]);
}

// Whether an Authorization name ends just before `at`, behind what separates a name from its
// value in a header, a JSON member or a form: ": ", "\":\"", "=".
bool followsAuthorizationName(std::string_view text, std::size_t at) {
    constexpr std::string_view name = "authorization";
    constexpr std::size_t longestSeparator = 8;
    for (std::size_t skipped = 0; at > 0 && skipped < longestSeparator; ++skipped, --at) {
        if (std::string_view(" \t\"':=").find(text[at - 1]) == std::string_view::npos) break;
    }
    if (at < name.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (lowerCase(text[at - name.size() + i]) != name[i]) return false;
    }
    return true;
}
}  // namespace

void AuthorizationCredentials::collect(std::string_view text, std::set<std::string>& found) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char first = static_cast<char>(text[at] | 0x20);  // only "B" and "T" become "b" and "t"
        if (first != 'b' && first != 't') continue;
        const std::string_view scheme = first == 'b' ? "bearer" : "token";
        if (!wordAt(text, at, scheme) || (first == 't' && !followsAuthorizationName(text, at))) continue;
        auto start = at + scheme.size();
        while (start < text.size() && (text[start] == ' ' || text[start] == '\t')) ++start;
        auto end = start;
        while (end < text.size() && isTokenCharacter(text[end])) ++end;
        if (start > at + scheme.size() && end > start) found.insert(std::string(text.substr(start, end - start)));
        at = end - 1;
    }
}

}  // namespace corvantis
