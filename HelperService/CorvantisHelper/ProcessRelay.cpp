/*
 * Runs one program through the launcher and blocks until it exits or `timeLimit` passes, passing
 * each output chunk on to the caller's `CommandReply`. The two event callbacks share a heap block
 * that holds a pointer to the reply and a promise of the exit status. The exit callback sends its
 * empty text before it fulfils the promise, so that text reaches the reply before `run` returns.
 * On a timeout the pointer is cleared under the block's lock before the kill, so later reports
 * from the launcher's thread touch nothing.
 */
#include "HelperService/CorvantisHelper/ProcessRelay.hpp"

#include <csignal>
#include <future>
#include <mutex>

namespace corvantis::helper {

using platform::foundation::OutputStream;
using platform::foundation::ProcessEvents;
using platform::foundation::ProcessExit;
using platform::foundation::ProcessRequest;

ProcessRelay::ProcessRelay(std::shared_ptr<platform::foundation::ProcessLauncher> launcher, std::shared_ptr<HelperLog> log)
    : launcher_(std::move(launcher)), log_(std::move(log)) {}

bool ProcessRelay::run(const ProcessRequest& request, CommandReply& reply) const {
    // The arguments stay out of the log: they carry what a caller chose (addresses, a script's text).
    const std::string description = request.program.string();
    log_->notice("Running " + description);

    // Shared with the launcher's thread, which may still report after a stuck program was given
    // up on and `reply` has gone: from then on its reports reach nobody.
    struct Shared {
        std::mutex mutex;
        CommandReply* reply = nullptr;
        std::promise<ProcessExit> exited;
    };
    auto shared = std::make_shared<Shared>();
    shared->reply = &reply;
    auto exit = shared->exited.get_future();
    ProcessEvents events{
        [shared](OutputStream, std::string_view chunk) {
            std::lock_guard lock(shared->mutex);
            if (shared->reply) shared->reply->sendOutput(chunk);
        },
        [shared](ProcessExit status) {
            {
                std::lock_guard lock(shared->mutex);
                // Under the lock, so it cannot race the timeout path clearing `reply`.
                if (shared->reply) shared->reply->sendOutput({});
            }
            // Outside the lock: once this wakes `run`, the caller may drop `reply`, and this
            // callback needs nothing more from it.
            shared->exited.set_value(status);
        },
    };
    auto launched = launcher_->launch(request, std::move(events));
    if (!launched) {
        log_->notice(launched.error().message);
        // A launch failure reaches the caller as one line of output ending in a newline, and no
        // exit reply follows.
        reply.sendOutput(launched.error().message + "\n");
        return false;
    }
    if (exit.wait_for(timeLimit) != std::future_status::ready) {
        {
            std::lock_guard lock(shared->mutex);
            // Cleared before the kill and before `run` returns, since the caller may destroy
            // `reply` right after; output still arriving is then dropped.
            shared->reply = nullptr;
        }
        // The whole group is killed, so children the program started die with it.
        const auto killed = launcher_->signalProcessGroup(launched.value(), SIGKILL);
        log_->notice(description + " did not end within its time limit: " +
                     (killed ? std::string("killed") : "cannot kill it: " + killed.error().message));
        reply.sendOutput(description + " did not end in time\n");
        return false;
    }
    const ProcessExit status = exit.get();
    if (!status.succeeded()) {
        // A nonzero signal means the program was killed, and its exit status then carries nothing.
        log_->notice(description + (status.signal != 0 ? " ended by signal " + std::to_string(status.signal)
                                                       : " exited with status " + std::to_string(status.exitStatus)));
    }
    return status.succeeded();
}

}  // namespace corvantis::helper
