#include "testbed/backend/HostileReplies.hpp"

namespace corvantis::testbed::HostileReplies {

namespace {
std::string escapedWithCodes(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        if (c == '"') {
            escaped += "\\u0022";
        } else if (c == '\\') {
            escaped += "\\u005c";
        } else {
            escaped += c;
        }
    }
    return escaped;
}
}  // namespace

std::string escapesBeforeAToken(std::size_t count, const std::string& token) {
    std::string reply = R"({"error":"invalid_request","message":")";
    // Each "\n" escape is two bytes of text; the spare 32 covers the closing field around the
    // token.
    reply.reserve(reply.size() + 2 * count + token.size() + 32);
    for (std::size_t i = 0; i < count; ++i) reply += "\\n";
    return reply + R"(","access_token":")" + token + "\"}";
}

std::string nestedWithEscapes(std::size_t levels, std::size_t padding, const std::string& password) {
    // The padding needs no escape: only what stands before and after it changes from level to level.
    std::string before = R"({"password":")" + password + R"(","pad":")";
    std::string after = "\"}";
    for (std::size_t level = 0; level < levels; ++level) {
        // Each quote or backslash becomes a six-byte code holding one backslash and no quote. The
        // next level then has as many characters to escape as this one, plus the quotes this
        // wrapping adds.
        before = R"({"data":")" + escapedWithCodes(before);
        after = escapedWithCodes(after) + "\"}";
    }
    return before + std::string(padding, 'p') + after;
}

}  // namespace corvantis::testbed::HostileReplies
