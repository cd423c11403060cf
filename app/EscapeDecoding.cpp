/*
 * Undoes one escape at a time, either a backslash escape (JSON's, plus "\xHH") or an HTML
 * character reference, by appending its decoded bytes to the caller's string and returning how
 * many input bytes it used, so a caller can walk a text escape by escape. Code points become UTF-8
 * through appendUtf8, hex digits are read by hexValue and hexDigits, and reference names come from
 * a table built on first use.
 */
#include "app/EscapeDecoding.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_map>

namespace corvantis {

namespace {
// Picks one to four bytes by the code point's size. For example, 0xE9 is below 0x800, so it
// becomes 0xC3 (0xC0 | 0xE9 >> 6) and then 0xA9 (0x80 | 0xE9 & 0x3F). Every caller here passes at
// most 0x10FFFF.
void appendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// Reads `count` hex digits at `at`; -1 when they are not there.
int hexDigits(std::string_view text, std::size_t at, std::size_t count) {
    // The bound is checked before any digit is read, so an escape cut off at the end of the text
    // gives -1 instead of reading past the view.
    if (at + count > text.size()) return -1;
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const int digit = EscapeDecoding::hexValue(text[at + i]);
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

// The named references that HTML encoders write for text (PHP's htmlentities, the HTML5 names of
// ASCII signs, Latin-1 and the typographic marks), with the code points they stand for.
const std::unordered_map<std::string_view, unsigned>& namedReferences() {
    // The table is built once, on the first call, as a function-local static, and every later
    // lookup shares it. Its keys view string literals, which live as long as the program.
    static const auto table = [] {
        // Latin-1 from U+00A0 on, in code point order.
        constexpr std::array<std::string_view, 96> latin1{
            "nbsp",   "iexcl",  "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",   "ordf",
            "laquo",  "not",    "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute",  "micro",
            "para",   "middot", "cedil",  "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
            "Aacute", "Acirc",  "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc",  "Euml",
            "Igrave", "Iacute", "Icirc",  "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
            "times",  "Oslash", "Ugrave", "Uacute", "Ucirc",  "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
            "acirc",  "atilde", "auml",   "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",   "igrave",
            "iacute", "icirc",  "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",   "divide",
            "oslash", "ugrave", "uacute", "ucirc",  "uuml",   "yacute", "thorn",  "yuml"};
        constexpr std::pair<std::string_view, unsigned> others[]{
            {"Tab", '\t'},      {"NewLine", '\n'}, {"excl", '!'},      {"quot", '"'},      {"QUOT", '"'},      {"num", '#'},
            {"dollar", '$'},    {"percnt", '%'},   {"amp", '&'},       {"AMP", '&'},       {"apos", '\''},     {"lpar", '('},
            {"rpar", ')'},      {"ast", '*'},      {"midast", '*'},    {"plus", '+'},      {"comma", ','},     {"period", '.'},
            {"sol", '/'},       {"colon", ':'},    {"semi", ';'},      {"lt", '<'},        {"LT", '<'},        {"equals", '='},
            {"gt", '>'},        {"GT", '>'},       {"quest", '?'},     {"commat", '@'},    {"lsqb", '['},      {"lbrack", '['},
            {"bsol", '\\'},     {"rsqb", ']'},     {"rbrack", ']'},    {"Hat", '^'},       {"lowbar", '_'},    {"UnderBar", '_'},
            {"grave", '`'},     {"lcub", '{'},     {"lbrace", '{'},    {"verbar", '|'},    {"vert", '|'},      {"rcub", '}'},
            {"rbrace", '}'},    {"OElig", 0x152},  {"oelig", 0x153},   {"Scaron", 0x160},  {"scaron", 0x161},  {"Yuml", 0x178},
            {"fnof", 0x192},    {"circ", 0x2C6},   {"tilde", 0x2DC},   {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009},
            {"ndash", 0x2013},  {"mdash", 0x2014}, {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"sbquo", 0x201A},  {"ldquo", 0x201C},
            {"rdquo", 0x201D},  {"bdquo", 0x201E}, {"dagger", 0x2020}, {"Dagger", 0x2021}, {"bull", 0x2022},   {"hellip", 0x2026},
            {"permil", 0x2030}, {"prime", 0x2032}, {"Prime", 0x2033},  {"lsaquo", 0x2039}, {"rsaquo", 0x203A}, {"euro", 0x20AC},
            {"trade", 0x2122}};
        std::unordered_map<std::string_view, unsigned> names(std::begin(others), std::end(others));
        // Each Latin-1 name maps to 0xA0 plus its index, so "copy" at index 9 gives 0xA9. emplace
        // leaves an existing entry alone, so a name already in `others` keeps that value.
        for (unsigned at = 0; at < latin1.size(); ++at) names.emplace(latin1[at], 0xA0 + at);
        return names;
    }();
    return table;
}

bool isAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The code point that `digits` write in the given base; none past Unicode's end.
std::optional<unsigned> codePoint(std::string_view digits, unsigned base) {
    unsigned value = 0;
    for (const char c : digits) {
        const int digit = base == 16 ? EscapeDecoding::hexValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) return std::nullopt;
        value = value * base + static_cast<unsigned>(digit);
        // The limit is checked after every digit, so the value is at most 0x10FFFF * 16 + 15
        // before the check and can never wrap.
        if (value > 0x10FFFF) return std::nullopt;
    }
    return value;
}
}  // namespace

int EscapeDecoding::hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::size_t EscapeDecoding::decodeBackslashEscape(std::string_view text, std::size_t at, std::string& out) {
    // A backslash that is the text's last byte is kept as it stands and counts as one byte.
    if (at + 1 >= text.size()) {
        out += text[at];
        return 1;
    }
    switch (text[at + 1]) {
        case 'b': out += '\b'; return 2;
        case 'f': out += '\f'; return 2;
        case 'n': out += '\n'; return 2;
        case 'r': out += '\r'; return 2;
        case 't': out += '\t'; return 2;
        case 'x': {
            const int byte = hexDigits(text, at + 2, 2);
            // Without two hex digits the escape falls through to the default case and yields a
            // plain "x" over two bytes.
            if (byte < 0) break;
            out += static_cast<char>(byte);
            return 4;
        }
        case 'u': {
            int code = hexDigits(text, at + 2, 4);
            // With too few hex digits nothing is appended and only the backslash and "u" are
            // consumed, so the digits that follow are read as plain text.
            if (code < 0) return 2;
            std::size_t length = 6;
            if (code >= 0xD800 && code < 0xDC00 && at + 12 <= text.size() && text[at + 6] == '\\' && text[at + 7] == 'u') {
                if (const int low = hexDigits(text, at + 8, 4); low >= 0xDC00 && low < 0xE000) {
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    length = 12;
                }
            }
            appendUtf8(out, static_cast<unsigned>(code));
            return length;
        }
        default: break;
    }
    // Any other escaped byte, such as a quote, a backslash or a slash, stands for itself.
    out += text[at + 1];
    return 2;
}

std::size_t EscapeDecoding::decodeHtmlReference(std::string_view text, std::size_t at, std::string& out) {
    // No name or number of a reference runs longer than this.
    constexpr std::size_t longest = 10;
    // The semicolon must fall within the eleven bytes after the "&", which leaves a body of at
    // most ten bytes, so a lone "&" never triggers a long search.
    const auto length = text.substr(at + 1, longest + 1).find(';');
    if (length == std::string_view::npos) return 0;
    const auto body = text.substr(at + 1, length);
    std::optional<unsigned> code;
    // "&#x;" fails the hex branch's size test and is read as the decimal digits "x", which are
    // rejected.
    if (body.size() > 2 && body[0] == '#' && (body[1] == 'x' || body[1] == 'X')) {
        code = codePoint(body.substr(2), 16);
    } else if (body.size() > 1 && body[0] == '#') {
        code = codePoint(body.substr(1), 10);
    } else if (!body.empty() && std::ranges::all_of(body, isAsciiLetterOrDigit)) {
        const auto& names = namedReferences();
        if (const auto named = names.find(body); named != names.end()) code = named->second;
    }
    // Zero and the surrogate range are refused just like unknown references: 0 is returned and
    // nothing is appended.
    if (!code || *code == 0 || (*code >= 0xD800 && *code < 0xE000)) return 0;
    appendUtf8(out, *code);
    // The length covers the "&", the body and the ";". For example, "&#x22;" has a four-byte body
    // and returns 6.
    return length + 2;
}

}  // namespace corvantis
