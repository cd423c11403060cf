#include "app/CrashReportMasking.hpp"

#include "app/ApiService.hpp"
#include "app/AuthorizationCredentials.hpp"
#include "app/EncodedLayers.hpp"
#include "app/HeldSecrets.hpp"
#include "app/SecretMembers.hpp"
#include "app/UserSettings.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <functional>
#include <optional>
#include <ranges>
#include <set>
#include <string_view>

namespace corvantis {

namespace {
using platform::crashreporting::Event;
using Layers = std::vector<EncodedLayers::Layer>;

constexpr const char* bodyKey = "request.httpBody";
constexpr std::string_view mask = "********";
constexpr std::size_t longestSearch = std::size_t{1} << 28;  // bytes compared, about a second's work

std::string plainText(const nlohmann::json& extras) {
    const auto found = extras.find(bodyKey);
    if (found == extras.end() || found->is_null()) return "nil";
    return found->is_string() ? found->get<std::string>() : found->dump();
}

// The extras' request body is reported as its plain text, an absent one as "nil".
void fillRequestBody(Event& event, const std::string& password) {
    if (password.empty() || !event.extras.is_object() || event.extras.empty()) return;
    event.extras[bodyKey] = plainText(event.extras);
}

// Whether the event reports a failed request: the backend client puts its details, the body
// and the reply among them, in the context "API request" ("httpBody", "request.httpBody"), and
// the extras may hold the body too.
bool reportsARequest(const Event& event) {
    const auto holdsBody = [](const nlohmann::json& values) {
        return values.is_object() && (values.contains("httpBody") || values.contains(bodyKey));
    };
    return holdsBody(event.extras) || (event.contexts.is_object() && (event.contexts.contains("API request") ||
                                                                      std::ranges::any_of(event.contexts, holdsBody)));
}

// Where an event keeps its texts: plain ones, and trees of values with texts at any depth.
struct EventParts {
    std::vector<std::string*> texts;
    std::vector<nlohmann::json*> trees;
};

EventParts partsOf(Event& event) {
    EventParts parts{{&event.message}, {&event.contexts, &event.extras}};
    for (auto& crumb : event.breadcrumbs) {
        parts.texts.insert(parts.texts.end(), {&crumb.category, &crumb.message});
        parts.trees.push_back(&crumb.data);
    }
    if (event.user) {
        parts.texts.push_back(&event.user->userId);
        parts.trees.push_back(&event.user->data);
    }
    return parts;
}

// The texts of a tree of values and the keys of its objects, at any depth. The keys come in
// the same order at every walk of an unchanged tree.
void forEachText(nlohmann::json& value, const std::function<void(std::string&)>& visit) {
    if (value.is_string()) {
        visit(value.get_ref<std::string&>());
    } else if (value.is_structured()) {
        for (auto& item : value) forEachText(item, visit);
    }
}

void forEachKey(const nlohmann::json& value, const std::function<void(const std::string&)>& visit) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            visit(key);
            forEachKey(member, visit);
        }
    } else if (value.is_array()) {
        for (const auto& item : value) forEachKey(item, visit);
    }
}

// The credentials a text quotes, and the secrets its reply members hold, read from the raw
// text: a body that does not parse hides nothing. False when the replies nested in the text
// would cost more to read than its size allows: what they hold is not known.
[[nodiscard]] bool collectFromText(std::string_view text, std::set<std::string>& found) {
    AuthorizationCredentials::collect(text, found);
    return SecretMembers::collect(text, found).complete;
}

// The texts under a secret member's name in a tree of values, at any depth.
void collectFromTree(const nlohmann::json& value, std::set<std::string>& found) {
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            if (member.is_string() && SecretMembers::isSecretName(key)) found.insert(member.get<std::string>());
            collectFromTree(member, found);
        }
    } else if (value.is_array()) {
        for (const auto& item : value) collectFromTree(item, found);
    }
}

// Each secret as sought in decoded text: as it is, and with "+" for its blanks, as a form
// encodes them.
std::vector<std::string> soughtForms(const std::set<std::string>& secrets) {
    std::set<std::string> forms;
    for (const auto& secret : secrets) {
        if (secret.empty()) continue;
        forms.insert(secret);
        auto plussed = secret;
        std::ranges::replace(plussed, ' ', '+');
        forms.insert(std::move(plussed));
    }
    return {forms.begin(), forms.end()};
}

// A stretch of a text to mask; a secret member's value that is not a text becomes a text.
struct Cover {
    std::size_t begin;
    std::size_t end;
    bool quoted = false;
};

// A text of the report, cut to the report's bound before it is decoded, so that a reply of
// megabytes costs no more to mask than one of kilobytes; and what it hides, decoded.
class ReportText {
public:
    explicit ReportText(std::string& text) : text_(text), fullSize_(text.size()) {
        if (fullSize_ <= longestReportedText) return;
        auto end = longestReportedText;
        while (end > 0 && (static_cast<unsigned char>(text_[end]) & 0xC0) == 0x80) --end;
        text_.resize(end);
    }

    // Decodes the text; what it hides goes to `found`. False when a decoded text could not be
    // read whole for the secrets it names.
    [[nodiscard]] bool decode(std::set<std::string>& found) {
        layers_ = EncodedLayers::of(text_);
        if (!layers_) return true;
        bool readWhole = true;
        for (const auto& layer : *layers_) readWhole = collectFromText(layer.text, found) && readWhole;
        return readWhole;
    }

    std::size_t decodedSize() const {
        std::size_t size = 0;
        if (layers_) {
            for (const auto& layer : *layers_) size += layer.text.size();
        }
        return size;
    }

    // Leaves the text unchecked: it goes as the marker with its length.
    void giveUp() { layers_.reset(); }

    void maskSecrets(const std::vector<std::string>& sought) {
        if (!layers_) {
            // A text too knotted to decode is left out, saying how long it was.
            text_ = std::string(uncheckedMarker) + std::to_string(fullSize_) + " bytes]";
            return;
        }
        std::vector<Cover> covers;
        for (const auto& layer : *layers_) coverIn(layer, sought, covers);
        apply(std::move(covers));
        if (fullSize_ > longestReportedText) text_ += cutMarker + std::to_string(fullSize_) + " bytes]";
    }

private:
    void coverIn(const EncodedLayers::Layer& layer, const std::vector<std::string>& sought, std::vector<Cover>& covers) const {
        const auto cover = [&](std::size_t begin, std::size_t end, bool quoted) {
            const auto stretch = layer.stretch(begin, end);
            if (stretch.begin < stretch.end) covers.push_back({stretch.begin, stretch.end, quoted});
        };
        const std::string_view text = layer.text;
        for (const std::string_view form : sought) {
            for (auto at = text.find(form); at != std::string_view::npos; at = text.find(form, at + 1))
                cover(at, at + form.size(), false);
        }
        for (std::size_t begin = 0; begin < text.size();) {
            const auto end = std::min(text.find(EncodedLayers::separator, begin), text.size());
            const auto segment = text.substr(begin, end - begin);
            for (const auto& span : SecretMembers::spansIn(segment)) {
                if (span.end > span.begin) cover(begin + span.begin, begin + span.end, layer.depth == 0 && !span.isText);
            }
            if (fullSize_ > longestReportedText && end > begin && layer.origin[end - 1].end == text_.size()) {
                if (const auto start = cutSecretStart(segment, sought))
                    covers.push_back({layer.stretch(begin + *start, end).begin, text_.size()});
            }
            begin = end + 1;
        }
    }

    // Where the start of a secret that the cut left at the end of `text` begins: the longest
    // end of the text that begins one of the forms.
    static std::optional<std::size_t> cutSecretStart(std::string_view text, const std::vector<std::string>& sought) {
        std::optional<std::size_t> earliest;
        for (const std::string_view form : sought) {
            const auto from = text.size() >= form.size() ? text.size() - form.size() + 1 : 0;
            for (auto at = text.find(form.front(), from); at != std::string_view::npos; at = text.find(form.front(), at + 1)) {
                if (form.starts_with(text.substr(at))) {
                    earliest = std::min(earliest.value_or(at), at);
                    break;  // the earliest start is the longest
                }
            }
        }
        return earliest;
    }

    // Masks the covered stretches, overlapping or touching ones as one, from the back so that
    // those still ahead keep their places.
    void apply(std::vector<Cover> covers) {
        std::ranges::sort(
            covers, [](const Cover& a, const Cover& b) { return a.begin != b.begin ? a.begin < b.begin : a.quoted > b.quoted; });
        // A stretch found in a decoded text may end inside a character of the original: it
        // takes the whole character, so that the text stays UTF-8 as the report needs.
        const auto isContinuation = [&](std::size_t at) {
            return at < text_.size() && (static_cast<unsigned char>(text_[at]) & 0xC0) == 0x80;
        };
        for (auto& cover : covers) {
            while (cover.begin > 0 && isContinuation(cover.begin)) --cover.begin;
            while (isContinuation(cover.end)) ++cover.end;
        }
        std::vector<Cover> merged;
        for (const auto& cover : covers) {
            if (!merged.empty() && cover.begin <= merged.back().end) {
                merged.back().end = std::max(merged.back().end, cover.end);
            } else {
                merged.push_back(cover);
            }
        }
        for (const auto& cover : std::views::reverse(merged)) {
            text_.replace(cover.begin, cover.end - cover.begin,
                          cover.quoted ? "\"" + std::string(mask) + "\"" : std::string(mask));
        }
    }

    std::string& text_;
    std::size_t fullSize_;
    std::optional<Layers> layers_;
};

// Gives each object of the tree its masked keys, taken in the order `forEachKey` walks, and
// masks a secret member's value whatever it holds.
void replaceKeys(nlohmann::json& value, std::deque<std::string>& maskedKeys) {
    if (value.is_object()) {
        nlohmann::json replaced = nlohmann::json::object();
        for (auto& [key, member] : value.items()) {
            auto maskedKey = std::move(maskedKeys.front());
            maskedKeys.pop_front();
            replaceKeys(member, maskedKeys);
            replaced[maskedKey] = SecretMembers::isSecretName(key) ? nlohmann::json(mask) : std::move(member);
        }
        value = std::move(replaced);
    } else if (value.is_array()) {
        for (auto& item : value) replaceKeys(item, maskedKeys);
    }
}
}  // namespace

platform::crashreporting::Event maskCredentials(platform::crashreporting::Event event) {
    const std::string password = ApiService::password;
    fillRequestBody(event, password);

    std::set<std::string> secrets{password};
    for (auto& held : HeldSecrets::all()) secrets.insert(std::move(held));
    if (reportsARequest(event)) secrets.insert(UserSettings::username().value_or(""));

    // Secrets are read from the whole texts before the cut: a token named only beyond it may
    // stand before it as well. A text whose nested replies would cost more to read than its size
    // allows may name secrets that stand in the others: then none is checked.
    const auto parts = partsOf(event);
    std::deque<std::string> keys;
    bool readWhole = true;
    const auto read = [&](std::string_view text) { readWhole = readWhole && collectFromText(text, secrets); };
    for (const auto* text : parts.texts) read(*text);
    for (auto* tree : parts.trees) {
        forEachText(*tree, read);
        forEachKey(*tree, [&](const std::string& key) {
            read(key);
            keys.push_back(key);
        });
        collectFromTree(*tree, secrets);
    }

    std::vector<ReportText> texts;
    for (auto* text : parts.texts) texts.emplace_back(*text);
    for (auto* tree : parts.trees) forEachText(*tree, [&](std::string& text) { texts.emplace_back(text); });
    for (auto& key : keys) texts.emplace_back(key);
    for (auto& text : texts) readWhole = readWhole && text.decode(secrets);

    // Seeking every secret in every decoded text costs their product: an event that names
    // more secrets than that bound allows (a hostile reply's thousands of members) goes with
    // its texts unchecked rather than stall the reports behind it.
    const auto sought = soughtForms(secrets);
    std::size_t decodedSize = 0;
    for (const auto& text : texts) decodedSize += text.decodedSize();
    if (!readWhole || sought.size() * decodedSize > longestSearch) {
        for (auto& text : texts) text.giveUp();
    }
    for (auto& text : texts) text.maskSecrets(sought);
    for (auto* tree : parts.trees) replaceKeys(*tree, keys);
    return event;
}

}  // namespace corvantis
