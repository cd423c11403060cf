// Every test binary's entry point: the application's real platform collaborators first (a test
// replaces the ones it fakes through ScopedServices), then the tests.
#include "platform/assembly/application/ApplicationServices.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>
#include <iostream>
#include <set>
#include <string>

namespace {

// CTest's "skipped": a run whose every case skipped proved nothing, which a pass would hide.
constexpr int skippedStatus = 77;

// The distinct reasons the skipped cases gave.
std::set<std::string> skipReasons(const testing::UnitTest& unit) {
    std::set<std::string> reasons;
    for (int suite = 0; suite < unit.total_test_suite_count(); ++suite) {
        const auto& cases = *unit.GetTestSuite(suite);
        for (int index = 0; index < cases.total_test_count(); ++index) {
            const auto& result = *cases.GetTestInfo(index)->result();
            for (int part = 0; part < result.total_part_count(); ++part) {
                if (result.GetTestPartResult(part).skipped()) reasons.insert(result.GetTestPartResult(part).message());
            }
        }
    }
    return reasons;
}

}  // namespace

int main(int argc, char** argv) {
    // A patience setting the tests cannot read stops them here, before any case starts a wait.
    corvantis::testing::patienceFactor();
    platform::installApplicationServices();
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    const auto& unit = *testing::UnitTest::GetInstance();
    if (status != 0 || unit.test_to_run_count() == 0 || unit.skipped_test_count() != unit.test_to_run_count()) return status;
    std::cerr << "Every case skipped, so this run counts as skipped (" << skippedStatus << "):";
    for (const auto& reason : skipReasons(unit)) std::cerr << "\n  " << reason;
    std::cerr << std::endl;
    return skippedStatus;
}
