#include "app/SecretMembers.hpp"

#include "app/EscapeDecoding.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace corvantis {

namespace {
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// A text read for secret members, with what its searches look at counted.
class Scan {
public:
    Scan(std::string_view text, std::size_t& bytesRead) : text(text), bytesRead_(bytesRead) {}

    // The first `c` from `from` on, else the end of the text.
    std::size_t find(char c, std::size_t from) {
        if (from >= text.size()) return text.size();
        const auto* found = static_cast<const char*>(std::memchr(text.data() + from, c, text.size() - from));
        const auto at = found != nullptr ? static_cast<std::size_t>(found - text.data()) : text.size();
        bytesRead_ += std::min(at + 1, text.size()) - from;
        return at;
    }

    std::size_t skipBlanks(std::size_t at, std::size_t to) {
        const auto from = at;
        while (at < to && isBlank(text[at])) ++at;
        bytesRead_ += at - from;
        return at;
    }
    std::size_t skipBlanks(std::size_t at) { return skipBlanks(at, text.size()); }

    void passed(std::size_t bytes) { bytesRead_ += bytes; }

    const std::string_view text;

private:
    std::size_t& bytesRead_;
};

struct TextToken {
    std::size_t end;  // its closing quote, or the end of the text
    bool escaped;     // whether its content holds a backslash
};

// The text token whose content starts at `at`; it ends at the next quote that no backslash
// escapes. One pass: bytes are read one by one for a stretch (where escapes stand close together,
// that costs less than a search for each), then the next quote and the next backslash are
// searched for; the quote found stays the candidate until the reading passes it, so that no
// search starts again at an escape.
TextToken readTextToken(Scan& scan, std::size_t at) {
    constexpr std::size_t stretch = 64;
    const auto text = scan.text;
    const auto from = at;
    bool escaped = false;
    const auto end = [&](std::size_t quote) {
        scan.passed(quote - from);
        return TextToken{quote, escaped};
    };
    std::optional<std::size_t> quote;
    while (true) {
        for (const auto stop = std::min(text.size(), at + stretch); at < stop; ++at) {
            if (text[at] == '"') return end(at);
            if (text[at] != '\\') continue;
            escaped = true;
            ++at;
        }
        if (at >= text.size()) return end(text.size());
        if (!quote || *quote < at) quote = scan.find('"', at);
        const auto escape = at + std::min(text.substr(at, *quote - at).find('\\'), *quote - at);
        if (escape == *quote) return end(*quote);
        escaped = true;
        at = escape + 2;
    }
}

// Writes the content text[begin, end) of a text token with its escapes undone to `out` and
// returns how many bytes it wrote: never more than it read, so that `out` may point into the
// text itself, no later than `begin`. A broken escape is taken as it stands.
std::size_t decodeTo(std::string_view text, std::size_t begin, std::size_t end, char* out) {
    const auto content = text.substr(0, end);
    std::string escape;
    std::size_t written = 0;
    for (auto at = begin; at < end;) {
        const auto* backslash = static_cast<const char*>(std::memchr(content.data() + at, '\\', end - at));
        const auto run = backslash != nullptr ? static_cast<std::size_t>(backslash - content.data()) - at : end - at;
        std::memmove(out + written, content.data() + at, run);
        written += run;
        at += run;
        if (at == end) break;
        escape.clear();
        at += EscapeDecoding::decodeBackslashEscape(content, at, escape);
        std::memcpy(out + written, escape.data(), escape.size());
        written += escape.size();
    }
    return written;
}

std::string decoded(Scan& scan, std::size_t begin, std::size_t end) {
    std::string text(end - begin, '\0');
    text.resize(decodeTo(scan.text, begin, end, text.data()));
    scan.passed(end - begin);
    return text;
}

// The end of a value that is not a text: its closing bracket, or the comma or bracket that ends
// it, or the end of the text. Brackets are counted, never followed.
std::size_t readOther(Scan& scan, std::size_t at) {
    const auto text = scan.text;
    std::size_t depth = 0;
    while (at < text.size()) {
        const char c = text[at];
        if (c == '"') {
            at = readTextToken(scan, at + 1).end;
            if (at < text.size()) ++at;
            continue;
        }
        scan.passed(1);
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

std::vector<SecretMembers::Span> spansOf(Scan& scan) {
    const auto text = scan.text;
    std::vector<SecretMembers::Span> spans;
    for (auto at = scan.find('"', 0); at < text.size(); at = scan.find('"', at)) {
        const auto begin = at + 1;
        const auto name = readTextToken(scan, begin);
        at = name.end < text.size() ? name.end + 1 : name.end;
        const auto colon = scan.skipBlanks(at);
        if (colon >= text.size() || text[colon] != ':') continue;
        // Most names hold no escape: they are compared as they stand, with nothing copied.
        if (name.escaped ? !SecretMembers::isSecretName(decoded(scan, begin, name.end))
                         : !SecretMembers::isSecretName(text.substr(begin, name.end - begin))) {
            continue;
        }
        const auto value = scan.skipBlanks(colon + 1);
        if (value < text.size() && text[value] == '"') {
            const auto end = readTextToken(scan, value + 1).end;
            spans.push_back({value + 1, end, true});
            at = end < text.size() ? end + 1 : end;
        } else {
            const auto end = std::max(value, readOther(scan, value));
            spans.push_back({value, end, false});
            at = end;
        }
    }
    return spans;
}

void collectMembers(Scan& scan, std::set<std::string>& found) {
    for (const auto& span : spansOf(scan)) {
        if (span.isText && span.end > span.begin) found.insert(decoded(scan, span.begin, span.end));
    }
}

// Hands `keep` the raw content of each text token that holds a reply of its own: one with
// escapes whose content starts, after blanks, with "{" or "[". `keep` may write over the text
// before the content it is given; the reading goes on after it.
template <typename Keep>
void forEachNestedReply(Scan& scan, Keep&& keep) {
    const auto text = scan.text;
    for (auto at = scan.find('"', 0); at < text.size(); at = scan.find('"', at + 1)) {
        const auto begin = at + 1;
        const auto token = readTextToken(scan, begin);
        at = token.end;
        if (!token.escaped) continue;
        const auto start = scan.skipBlanks(begin, token.end);
        if (start < token.end && (text[start] == '{' || text[start] == '[')) keep(begin, token.end);
    }
}

// Whether `name`, read without regard to ASCII case, "_" or "-", is `canonical`.
bool sameName(std::string_view name, std::string_view canonical) {
    const auto isSeparator = [](char c) { return c == '_' || c == '-'; };
    std::size_t at = 0;
    for (const char c : name) {
        if (isSeparator(c)) continue;
        while (at < canonical.size() && isSeparator(canonical[at])) ++at;
        const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        if (at == canonical.size() || lower != canonical[at]) return false;
        ++at;
    }
    while (at < canonical.size() && isSeparator(canonical[at])) ++at;
    return at == canonical.size();
}
}  // namespace

bool SecretMembers::isSecretName(std::string_view name) {
    return std::ranges::any_of(names, [&](std::string_view canonical) { return sameName(name, canonical); });
}

std::vector<SecretMembers::Span> SecretMembers::spansIn(std::string_view text) {
    std::size_t bytesRead = 0;
    Scan scan(text, bytesRead);
    return spansOf(scan);
}

SecretMembers::Reading SecretMembers::collect(std::string_view text, std::set<std::string>& found) {
    Reading reading;
    const auto bound = mostBytesRead(text.size());
    // The raw contents of the replies of the level being read, back to back, each ending where
    // `ends` says. Each level is decoded where it stands and the next level's contents are moved
    // to the front as they are found: no byte is written ahead of one still to be read.
    std::string level;
    std::vector<std::size_t> ends;
    Scan whole(text, reading.bytesRead);
    collectMembers(whole, found);
    forEachNestedReply(whole, [&](std::size_t begin, std::size_t end) {
        level.append(text.substr(begin, end - begin));
        ends.push_back(level.size());
    });
    for (std::size_t depth = 1; !ends.empty(); ++depth) {
        std::vector<std::size_t> next;
        std::size_t begin = 0;
        std::size_t kept = 0;  // the next level's contents so far end here
        for (const auto end : ends) {
            if (depth > deepestNesting || reading.bytesRead > bound) {
                reading.complete = false;
                return reading;
            }
            char* const reply = level.data() + kept;
            const auto size = decodeTo(level, begin, end, reply);
            reading.bytesRead += end - begin;
            Scan scan(std::string_view(reply, size), reading.bytesRead);
            collectMembers(scan, found);
            forEachNestedReply(scan, [&](std::size_t from, std::size_t to) {
                std::memmove(level.data() + kept, reply + from, to - from);
                kept += to - from;
                next.push_back(kept);
            });
            begin = end;
        }
        level.resize(kept);
        ends = std::move(next);
    }
    return reading;
}

}  // namespace corvantis
