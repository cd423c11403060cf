#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace corvantis::helper {

// A process told apart from any later one that gets the same id: its id and the moment it
// started (the kernel's clock ticks since boot, from /proc), so that a record written by one
// helper names exactly that process to the next, never a stranger that reuses its id.
struct RecordedProcess {
    pid_t pid = 0;
    unsigned long long startTime = 0;

    // The process running now with that id; none when there is none, or it has ended (a zombie).
    static std::optional<RecordedProcess> running(pid_t pid);
    // The form `text` writes; none for anything else.
    static std::optional<RecordedProcess> parse(std::string_view text);
    std::string text() const;

    // Whether this very process still runs.
    bool isRunning() const;

    bool operator==(const RecordedProcess&) const = default;
};

}  // namespace corvantis::helper
