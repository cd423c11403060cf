#pragma once

#include <string_view>

// AppKit's function-key characters, as a key event's characters carry them (in UTF-8): the
// private-use code points from U+F700 on.
namespace platform::ui::FunctionKey {

inline constexpr std::string_view upArrow = "\xEF\x9C\x80";        // U+F700
inline constexpr std::string_view downArrow = "\xEF\x9C\x81";      // U+F701
inline constexpr std::string_view leftArrow = "\xEF\x9C\x82";      // U+F702
inline constexpr std::string_view rightArrow = "\xEF\x9C\x83";     // U+F703
inline constexpr std::string_view deleteForward = "\xEF\x9C\xA8";  // U+F728
inline constexpr std::string_view home = "\xEF\x9C\xA9";           // U+F729
inline constexpr std::string_view end = "\xEF\x9C\xAB";            // U+F72B

}  // namespace platform::ui::FunctionKey
