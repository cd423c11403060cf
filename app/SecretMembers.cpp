#include "app/SecretMembers.hpp"

#include "app/EscapeDecoding.hpp"

#include <algorithm>
#include <ranges>

namespace corvantis {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::size_t skipBlanks(std::string_view text, std::size_t at) {
    while (at < text.size() && isBlank(text[at])) ++at;
    return at;
}

// The end of the text token whose content starts at `at` (its closing quote, or the end of the
// text), and its decoded content. A broken escape is taken as it stands.
std::size_t readText(std::string_view text, std::size_t at, std::string* decoded) {
    if (!decoded) {
        // Only its end is wanted: the next quote that no backslash escapes.
        while (at < text.size()) {
            const auto quote = std::min(text.find('"', at), text.size());
            const auto escape = text.substr(at, quote - at).find('\\');
            if (escape == std::string_view::npos) return quote;
            at += escape + 2;
        }
        return text.size();
    }
    while (at < text.size() && text[at] != '"') {
        if (text[at] != '\\') {
            *decoded += text[at];
            ++at;
        } else {
            at += EscapeDecoding::decodeJsonEscape(text, at, *decoded);
        }
    }
    return at;
}

// The end of a value that is not a text: its closing bracket, or the comma or bracket that ends
// it, or the end of the text. Brackets are counted, never followed.
std::size_t readOther(std::string_view text, std::size_t at) {
    std::size_t depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = readText(text, at + 1, nullptr);
            if (at < text.size()) ++at;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
        } else if (c == '}' || c == ']') {
            if (depth == 0) break;
            if (--depth == 0) return at + 1;
        } else if (c == ',' && depth == 0) {
            break;
        }
        ++at;
    }
    while (at > 0 && isBlank(text[at - 1])) --at;
    return at;
}

}  // namespace

bool SecretMembers::isSecretName(std::string_view name) {
    return std::ranges::find(names, name) != names.end();
}

std::vector<SecretMembers::Span> SecretMembers::spansIn(std::string_view text) {
    std::vector<Span> spans;
    for (auto at = text.find('"'); at < text.size(); at = text.find('"', at)) {
        const auto begin = at + 1;
        const auto end = readText(text, begin, nullptr);
        at = end < text.size() ? end + 1 : end;
        const auto colon = skipBlanks(text, at);
        if (colon >= text.size() || text[colon] != ':') continue;
        // Most names hold no escape: they are compared as they stand, with nothing copied.
        std::string_view name = text.substr(begin, end - begin);
        std::string decoded;
        if (name.find('\\') != std::string_view::npos) {
            readText(text.substr(0, end), begin, &decoded);
            name = decoded;
        }
        if (!isSecretName(name)) continue;
        const auto value = skipBlanks(text, colon + 1);
        if (value < text.size() && text[value] == '"') {
            const auto end = readText(text, value + 1, nullptr);
            spans.push_back({value + 1, end, true});
            at = end < text.size() ? end + 1 : end;
        } else {
            const auto end = std::max(value, readOther(text, value));
            spans.push_back({value, end, false});
            at = end;
        }
    }
    return spans;
}

void SecretMembers::collect(std::string_view text, std::set<std::string>& found) {
    collectNested(text, found, 0);
}

void SecretMembers::collectNested(std::string_view text, std::set<std::string>& found, std::size_t depth) {
    for (const auto& span : spansIn(text)) {
        if (!span.isText || span.end == span.begin) continue;
        std::string decoded;
        readText(text.substr(0, span.end), span.begin, &decoded);
        found.insert(std::move(decoded));
    }
    if (depth >= deepestNesting) return;
    // A reply inside a text of the reply: a text that holds escapes and reads as JSON.
    for (auto at = text.find('"'); at < text.size(); at = text.find('"', at + 1)) {
        const auto end = readText(text, at + 1, nullptr);
        const auto content = text.substr(at + 1, end - at - 1);
        at = end;
        const auto start = content.find_first_not_of(" \t\r\n");
        if (start == std::string_view::npos || (content[start] != '{' && content[start] != '[') ||
            content.find('\\') == std::string_view::npos) {
            continue;
        }
        std::string decoded;
        readText(content, 0, &decoded);
        collectNested(decoded, found, depth + 1);
    }
}

}  // namespace corvantis
