#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvantis {

// The texts a text of a report hides, decoded, so that a secret is found in whatever form an
// application, a JSON encoder, a URL encoder, an HTML page or Base64 wrote it: the contents of its
// JSON text tokens (a reply inside a reply's text), the text with its backslash escapes undone
// where they stand outside such tokens (JSON's, and "\xHH" as a Python bytes value writes a
// byte), the text percent-decoded (either case of hex), the text with its HTML character
// references undone (named, decimal, hex), and each run of Base64 or base64url, wrapped or not,
// decoded at all four offsets (a secret in the middle of "name:password" too). Each decoded text
// is decoded again, so that a secret escaped twice, percent-encoded twice or in Base64 inside an
// escaped text is read as well. Every byte of a decoded text knows the stretch of the original it
// came from, so that what is found there is masked in the original.
class EncodedLayers {
public:
    // How many times a text is decoded within itself, at most; as deep as any JSON value nests.
    static constexpr std::size_t deepestNesting = 256;

    struct Stretch {
        std::uint32_t begin;
        std::uint32_t end;
    };

    struct Layer {
        std::string text;
        std::vector<Stretch> origin;  // one per byte of `text`
        std::size_t depth = 0;

        // Where bytes [begin, end) of this layer came from in the original.
        Stretch stretch(std::size_t begin, std::size_t end) const;
    };

    EncodedLayers() = delete;

    // The text itself first, then what it hides; nothing when the text hides more than can be
    // decoded within a work bound of a few dozen times its size (it cannot be checked then).
    static std::optional<std::vector<Layer>> of(std::string_view text);

    // Decoded layers put this byte between texts that did not stand side by side.
    static constexpr char separator = '\0';
};

}  // namespace corvantis
