#pragma once

#include "platform/foundation/ProcessLauncher.hpp"

#include <chrono>
#include <string>

namespace platform::foundation {

// What a program that ran to its end printed, and how it ended.
struct FinishedProcess {
    ProcessExit exit;
    std::string standardOutput;
    std::string standardError;
};

// How long a program may take by default: the system's own tools (nft, resolvectl, ip) answer
// in milliseconds, and seconds on a busy machine. One that takes longer is stuck, and whoever
// waits for it must not wait with it.
inline constexpr std::chrono::milliseconds programTimeLimit = std::chrono::seconds(5);

// Starts the program through `launcher` and waits until it has ended, at most `timeLimit`: a
// program still running then has its process group killed, and the result is an error that says
// so (ETIMEDOUT).
Expected<FinishedProcess> runToEnd(ProcessLauncher& launcher, const ProcessRequest& request,
                                   std::chrono::milliseconds timeLimit = programTimeLimit);

}  // namespace platform::foundation
