#include "app/EncodedLayers.hpp"

#include "app/EscapeDecoding.hpp"

#include <algorithm>
#include <deque>
#include <limits>
#include <unordered_set>

namespace corvantis {

namespace {
using Layer = EncodedLayers::Layer;
using Stretch = EncodedLayers::Stretch;

// A separator comes from nowhere: it widens no stretch it falls in.
constexpr Stretch nowhere{std::numeric_limits<std::uint32_t>::max(), 0};

// A layer being decoded from another: each byte written takes the origin of the bytes of the
// other that it stands for.
class Decoding {
public:
    explicit Decoding(const Layer& from) : from_(from) { to_.depth = from.depth + 1; }

    void write(std::string_view bytes, std::size_t begin, std::size_t end) {
        const auto origin = from_.stretch(begin, end);
        to_.text += bytes;
        to_.origin.insert(to_.origin.end(), bytes.size(), origin);
    }

    void separate() {
        if (to_.text.empty() || to_.text.back() == EncodedLayers::separator) return;
        to_.text += EncodedLayers::separator;
        to_.origin.push_back(nowhere);
    }

    bool isEmpty() const { return to_.text.empty(); }
    Layer take() { return std::move(to_); }

private:
    const Layer& from_;
    Layer to_;
};

// Undoes the JSON escapes of text[begin, end).
void unescapeInto(Decoding& decoding, std::string_view text, std::size_t begin, std::size_t end) {
    std::string decoded;
    for (auto at = begin; at < end;) {
        if (text[at] != '\\') {
            decoding.write(text.substr(at, 1), at, at + 1);
            ++at;
            continue;
        }
        decoded.clear();
        const auto length = std::min(EscapeDecoding::decodeBackslashEscape(text.substr(0, end), at, decoded), end - at);
        decoding.write(decoded, at, at + length);
        at += length;
    }
}

// The contents of the text tokens that hold escapes, each undone, one after another; and, where
// a backslash stands outside any token (an escaped reply in a message, or quotes out of step),
// the whole text undone as well.
void addUnescaped(const Layer& layer, std::vector<Layer>& decoded) {
    const std::string_view text = layer.text;
    Decoding tokens(layer);
    bool strayBackslash = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] == '\\') strayBackslash = true;
        if (text[at] != '"') continue;
        const auto begin = at + 1;
        bool escaped = false;
        for (at = begin; at < text.size() && text[at] != '"'; ++at) {
            if (text[at] != '\\') continue;
            escaped = true;
            ++at;
        }
        at = std::min(at, text.size());
        if (!escaped) continue;
        unescapeInto(tokens, text, begin, at);
        tokens.separate();
    }
    if (!tokens.isEmpty()) decoded.push_back(tokens.take());
    if (!strayBackslash) return;
    Decoding whole(layer);
    unescapeInto(whole, text, 0, text.size());
    decoded.push_back(whole.take());
}

// The layer with every escape that `decodeAt` finds undone, when it finds one. `decodeAt` appends
// what the escape at a place stands for and returns its length, or 0 where none stands.
template <typename DecodeAt>
void addDecoded(const Layer& layer, std::vector<Layer>& decoded, DecodeAt decodeAt) {
    const std::string_view text = layer.text;
    Decoding decoding(layer);
    bool changed = false;
    std::string character;
    for (std::size_t at = 0; at < text.size();) {
        character.clear();
        const auto length = decodeAt(text, at, character);
        if (length == 0) {
            decoding.write(text.substr(at, 1), at, at + 1);
            ++at;
            continue;
        }
        decoding.write(character, at, at + length);
        at += length;
        changed = true;
    }
    if (changed) decoded.push_back(decoding.take());
}

// Every "%XX" as its byte, hex of either case; a URL encoded twice loses one level.
std::size_t percentEscape(std::string_view text, std::size_t at, std::string& out) {
    const int high = at + 2 < text.size() && text[at] == '%' ? EscapeDecoding::hexValue(text[at + 1]) : -1;
    const int low = high >= 0 ? EscapeDecoding::hexValue(text[at + 2]) : -1;
    if (low < 0) return 0;
    out += static_cast<char>(high * 16 + low);
    return 3;
}

// Every HTML character reference as the character it stands for: a page that echoes a form.
std::size_t htmlReference(std::string_view text, std::size_t at, std::string& out) {
    return text[at] == '&' ? EscapeDecoding::decodeHtmlReference(text, at, out) : 0;
}

// The value of a Base64 or base64url digit; -1 for any other character.
int base64Value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+' || c == '-') return 62;
    if (c == '/' || c == '_') return 63;
    return -1;
}

// Decodes a run of Base64 digits, standing in the text where `digits` says, starting at the
// group whose first digit is `first`; a last, short group gives the bytes it holds whole.
void decodeBase64Into(Decoding& decoding, std::string_view text, const std::vector<std::uint32_t>& digits, std::size_t first) {
    for (auto group = first; group + 1 < digits.size(); group += 4) {
        const auto groupEnd = std::min(group + 4, digits.size());
        std::uint32_t bits = 0;
        for (auto at = group; at < group + 4; ++at) bits = bits << 6 | (at < groupEnd ? base64Value(text[digits[at]]) : 0);
        const char bytes[3] = {static_cast<char>(bits >> 16), static_cast<char>(bits >> 8), static_cast<char>(bits)};
        decoding.write(std::string_view(bytes, groupEnd - group - 1), digits[group], digits[groupEnd - 1] + 1);
    }
    decoding.separate();
}

// Each run of Base64 digits decoded from each of its first four digits, since the encoded text
// need not start where the run does. A line break does not end a run: MIME wraps Base64 at 76
// columns, PEM at 64.
void addBase64Decoded(const Layer& layer, std::vector<Layer>& decoded) {
    constexpr std::size_t shortestRun = 4;
    const std::string_view text = layer.text;
    Decoding decoding(layer);
    std::vector<std::uint32_t> digits;
    for (std::size_t at = 0; at < text.size();) {
        if (base64Value(text[at]) < 0) {
            ++at;
            continue;
        }
        digits.clear();
        for (; at < text.size() && (base64Value(text[at]) >= 0 || text[at] == '\r' || text[at] == '\n'); ++at) {
            if (base64Value(text[at]) >= 0) digits.push_back(static_cast<std::uint32_t>(at));
        }
        if (digits.size() < shortestRun) continue;
        for (std::size_t first = 0; first < 4; ++first) decodeBase64Into(decoding, text, digits, first);
    }
    if (!decoding.isEmpty()) decoded.push_back(decoding.take());
}

std::vector<Layer> decodingsOf(const Layer& layer) {
    std::vector<Layer> decoded;
    addUnescaped(layer, decoded);
    addDecoded(layer, decoded, percentEscape);
    addDecoded(layer, decoded, htmlReference);
    addBase64Decoded(layer, decoded);
    return decoded;
}
}  // namespace

Stretch EncodedLayers::Layer::stretch(std::size_t begin, std::size_t end) const {
    Stretch found = nowhere;
    for (auto at = begin; at < end; ++at) {
        found.begin = std::min(found.begin, origin[at].begin);
        found.end = std::max(found.end, origin[at].end);
    }
    return found;
}

std::optional<std::vector<Layer>> EncodedLayers::of(std::string_view text) {
    const std::size_t budget = 32 * text.size() + 64 * 1024;
    std::deque<Layer> layers(1);
    layers[0].text = text;
    layers[0].origin.reserve(text.size());
    for (std::uint32_t at = 0; at < text.size(); ++at) layers[0].origin.push_back({at, at + 1});

    // A text decoded two ways to the same text is read once. Views into the deque's texts stay
    // valid: a deque moves none of its elements when it grows at the end.
    std::unordered_set<std::string_view> seen{layers[0].text};
    std::size_t spent = text.size();
    for (std::size_t next = 0; next < layers.size(); ++next) {
        for (auto& decoded : decodingsOf(layers[next])) {
            if (seen.contains(decoded.text)) continue;
            spent += decoded.text.size();
            if (decoded.depth > deepestNesting || spent > budget) return std::nullopt;
            layers.push_back(std::move(decoded));
            seen.insert(layers.back().text);
        }
    }
    return std::vector<Layer>(std::make_move_iterator(layers.begin()), std::make_move_iterator(layers.end()));
}

}  // namespace corvantis
