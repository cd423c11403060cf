#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvantis {

// The escapes of JSON texts, URLs and HTML pages, undone one at a time, for the readers that
// look for secrets in texts that need not parse.
class EscapeDecoding {
public:
    EscapeDecoding() = delete;

    // The value of a hex digit of either case; -1 for any other character.
    static int hexValue(char c);
    // Appends what the backslash escape at `at` stands for to `out` and returns the escape's
    // length, never shorter than what it appends. The escapes are JSON's, and "\xHH" for one
    // byte as a Python bytes value or a C string writes it. A "\u" escape without four hex
    // digits stands for nothing; a high surrogate escape followed by a low one is one character.
    static std::size_t decodeBackslashEscape(std::string_view text, std::size_t at, std::string& out);
    // Appends the character that the HTML character reference at `at` (an "&") stands for to
    // `out` and returns the reference's length: a name ("&quot;", "&eacute;", "&sol;"), a
    // decimal ("&#34;") or a hex number ("&#x22;"). 0, with nothing appended, when no reference
    // stands there.
    static std::size_t decodeHtmlReference(std::string_view text, std::size_t at, std::string& out);
};

}  // namespace corvantis
