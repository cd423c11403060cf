/*
 * Pairs a process id with the start time read from `/proc/<pid>/stat`, and writes or reads that
 * pair as "pid startTime\n". `isRunning` takes a fresh reading and compares both fields, so a
 * later process that reuses the id never matches the record.
 */
#include "HelperService/CorvantisHelper/RecordedProcess.hpp"

#include "platform/foundation/FileSystem.hpp"

#include <charconv>
#include <sstream>

namespace corvantis::helper {

namespace {

// The whole text must be one number: empty text, any trailing character (as in "12a") or a value
// too large for `Number` gives none.
template <typename Number>
std::optional<Number> numberIn(std::string_view text) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<RecordedProcess> RecordedProcess::running(pid_t pid) {
    // Ids of 1 or less are refused here just as `parse` refuses them.
    if (pid <= 1) return std::nullopt;
    const auto stat = platform::foundation::FileSystem::readFile("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return std::nullopt;
    // "pid (name) state ppid ...": the name may hold anything, so the fields count from its end.
    const auto nameEnd = stat.value().rfind(')');
    if (nameEnd == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.value().substr(nameEnd + 1));
    std::string field;
    std::string state;
    // The first field after the name is the state, the stat file's 3rd.
    fields >> state;
    // The start time is the stat file's 22nd field; the state was its 3rd.
    for (int index = 4; index <= 22 && fields >> field; ++index) {
    }
    // The loop reads 19 fields, 4 to 22, so `field` holds the 22nd unless the stream ran short,
    // which `!fields` catches below.
    const auto startTime = numberIn<unsigned long long>(field);
    // A zombie ("Z") or dead ("X") process counts as not running, even though its stat file can
    // still be read.
    if (!fields || !startTime || state == "Z" || state == "X") return std::nullopt;
    return RecordedProcess{pid, *startTime};
}

std::optional<RecordedProcess> RecordedProcess::parse(std::string_view text) {
    // Only the single newline that `text` appends is dropped.
    if (text.ends_with('\n')) text.remove_suffix(1);
    const auto space = text.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    const auto pid = numberIn<pid_t>(text.substr(0, space));
    const auto startTime = numberIn<unsigned long long>(text.substr(space + 1));
    // A trailing space or a second space makes the start time fail to parse, so only the exact
    // written form passes.
    if (!pid || !startTime || *pid <= 1) return std::nullopt;
    return RecordedProcess{*pid, *startTime};
}

std::string RecordedProcess::text() const {
    return std::to_string(pid) + " " + std::to_string(startTime) + "\n";
}

bool RecordedProcess::isRunning() const {
    // The defaulted `==` compares both the id and the start time.
    return running(pid) == *this;
}

}  // namespace corvantis::helper
