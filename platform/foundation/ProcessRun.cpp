/*
 * Runs one program to its end and collects what it printed. runToEnd starts it through a
 * ProcessLauncher whose thread appends each output chunk to state shared by pointer, then fulfils
 * a promise once the program has ended. Meanwhile the caller waits on the matching future for at
 * most the time limit. On time-out it kills the process group and waits briefly once more, but
 * only to choose the wording of its error.
 */
#include "platform/foundation/ProcessRun.hpp"

#include <csignal>
#include <future>
#include <memory>
#include <mutex>

namespace platform::foundation {

namespace {

// How long a killed program has to be reaped before the caller stops waiting for it.
constexpr std::chrono::seconds reapLimit{1};

// Truncates to tenths and drops a zero tenth: 1500 ms is 15 tenths and gives "1.5 s", 5000 ms
// gives "5 s", and 1999 ms gives "1.9 s".
std::string secondsText(std::chrono::milliseconds duration) {
    const auto tenths = duration.count() / 100;
    return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
}

}  // namespace

Expected<FinishedProcess> runToEnd(ProcessLauncher& launcher, const ProcessRequest& request,
                                   std::chrono::milliseconds timeLimit) {
    // Shared with the launcher's thread, which may report after a caller that gave up has gone.
    struct Shared {
        std::mutex mutex;
        FinishedProcess finished;
        std::promise<void> ended;
    };
    auto shared = std::make_shared<Shared>();
    auto ended = shared->ended.get_future();
    auto launched = launcher.launch(request, {[shared](OutputStream stream, std::string_view chunk) {
                                                  std::lock_guard lock(shared->mutex);
                                                  auto& text = stream == OutputStream::standardOutput
                                                                   ? shared->finished.standardOutput
                                                                   : shared->finished.standardError;
                                                  text.append(chunk);
                                              },
                                              [shared](ProcessExit exit) {
                                                  {
                                                      std::lock_guard lock(shared->mutex);
                                                      shared->finished.exit = exit;
                                                  }
                                                  // Set outside the lock, and only from the terminated
                                                  // callback, which the launcher calls once per
                                                  // launch, so the promise is never set twice.
                                                  shared->ended.set_value();
                                              }});
    // A launch that failed returns its error at once, with nothing to wait for.
    if (!launched) return launched.error();
    if (ended.wait_for(timeLimit) != std::future_status::ready) {
        // The process id doubles as the group id, because the launcher puts each program in a
        // group of its own.
        const auto killed = launcher.signalProcessGroup(launched.value(), SIGKILL);
        // This second wait only picks the wording below; the output gathered so far is not
        // returned on time-out.
        const bool reaped = ended.wait_for(reapLimit) == std::future_status::ready;
        return Error{ETIMEDOUT, request.program.string() + " did not end within " + secondsText(timeLimit) +
                                    (!killed  ? " and could not be killed: " + killed.error().message
                                     : reaped ? ": killed"
                                              : " and was killed, but has not ended yet")};
    }
    // The lock pairs with the callbacks' writes; the result is a copy, so the shared state can go
    // with the launcher's last callback.
    std::lock_guard lock(shared->mutex);
    return shared->finished;
}

}  // namespace platform::foundation
