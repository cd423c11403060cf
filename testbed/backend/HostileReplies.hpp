#pragma once

#include <cstddef>
#include <string>

namespace corvantis::testbed {

// Replies a hostile backend builds to be slow to read for whatever looks into them, such as the
// crash reports' masking: the tests and the benchmarks send them where a reply goes.
namespace HostileReplies {

// A refusal whose message is `count` "\n" escapes, with `token` under "access_token" after them.
std::string escapesBeforeAToken(std::size_t count, const std::string& token);

// A reply holding a reply of its own `levels` deep, each level written inside a text of the one
// around it with "\u0022" and "\u005c" for its quotes and backslashes, so that each level is a
// few bytes longer than the one inside it, not twice as long. The innermost holds `password`
// and `padding` bytes beside it, which every level carries again.
std::string nestedWithEscapes(std::size_t levels, std::size_t padding, const std::string& password);

}  // namespace HostileReplies

}  // namespace corvantis::testbed
