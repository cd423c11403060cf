#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvantis {

// The escapes of JSON texts and URLs, undone one at a time, for the readers that look for
// secrets in texts that need not parse.
class EscapeDecoding {
public:
    EscapeDecoding() = delete;

    // The value of a hex digit of either case; -1 for any other character.
    static int hexValue(char c);
    // Appends what the JSON escape at `at` (a backslash) stands for to `out` and returns the
    // escape's length. A "\u" escape without four hex digits stands for nothing; a high
    // surrogate escape followed by a low one is one character.
    static std::size_t decodeJsonEscape(std::string_view text, std::size_t at, std::string& out);
};

}  // namespace corvantis
