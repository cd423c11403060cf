/*
 * Runs a program to its end through the shared PosixProcessLauncher, bounded by two minutes times
 * the patience factor. A program that cannot be started records a test failure and yields a
 * default FinishedProcess rather than an error.
 */
#include "support/ProgramRun.hpp"

#include "platform/foundation/PosixProcessLauncher.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>

namespace corvantis::testing {

platform::foundation::FinishedProcess runProgram(const platform::foundation::ProcessRequest& request) {
    // Tests and their testbeds run slow programs too (key generation, daemons' start-up).
    auto finished = platform::foundation::runToEnd(*platform::foundation::PosixProcessLauncher::shared(), request,
                                                   patience(std::chrono::minutes(2)));
    if (!finished) {
        ADD_FAILURE() << "Cannot start " << request.program << ": " << finished.error().message;
        return {};
    }
    return std::move(finished).value();
}

}  // namespace corvantis::testing
