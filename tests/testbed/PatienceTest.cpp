// The one reading of CORVANTIS_TEST_PATIENCE, by every reader: the tests' own and
// testbed/patience.sh, which the testbed's scripts and scripts/test source.

#include "platform/foundation/FileDescriptor.hpp"
#include "support/Patience.hpp"
#include "support/ProgramRun.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <sys/socket.h>

namespace {

using corvantis::testing::patience;
using corvantis::testing::runProgram;
using namespace std::chrono_literals;

constexpr const char* patienceScript = CORVANTIS_SOURCE_DIR "/testbed/patience.sh";

// testbed/patience.sh sourced with `assignment` in the environment: the factor it read, or why not.
platform::foundation::FinishedProcess readByPatienceSh(const std::string& assignment) {
    return runProgram(
        {"/usr/bin/env", {assignment, "bash", "-c", "source \"$0\" && echo \"$patience_factor\"", patienceScript}, {}});
}

double number(const std::string& text) {
    double read = 0;
    std::from_chars(text.data(), text.data() + text.size(), read);
    return read;
}

TEST(Patience, EveryReaderTakesTheSameSettingsAndStopsOnAnyOther) {
    const std::vector<std::pair<std::string, std::optional<double>>> settings{
        {"", 1},     {"1", 1},    {"3", 3},    {"2.5", 2.5}, {"100", 100}, {"007", 7},    {"1e1", {}}, {" 3", {}},
        {"3 ", {}},  {"0x4", {}}, {"0.5", {}}, {"0", {}},    {"-2", {}},   {"+3", {}},    {".5", {}},  {"2.", {}},
        {"1,5", {}}, {"inf", {}}, {"nan", {}}, {"101", {}},  {"3\n", {}},  {"\u0663", {}}};
    for (const auto& [setting, factor] : settings) {
        EXPECT_EQ(corvantis::testing::readPatience(setting), factor) << '"' << setting << '"';
        const auto shell = readByPatienceSh("CORVANTIS_TEST_PATIENCE=" + setting);
        if (factor) {
            EXPECT_EQ(shell.exit.exitStatus, 0) << '"' << setting << "\": " << shell.standardError;
            EXPECT_EQ(number(shell.standardOutput), *factor) << '"' << setting << "\": " << shell.standardOutput;
        } else {
            EXPECT_EQ(shell.exit.exitStatus, 2) << '"' << setting << '"';
            EXPECT_EQ(shell.standardError, std::string(corvantis::testing::patienceRule) + ", not \"" + setting + "\"\n");
        }
    }

    // The setting handed on to the programs the tests start reads back as this run's factor.
    const auto handedOn = readByPatienceSh(corvantis::testing::patienceSetting());
    EXPECT_EQ(number(handedOn.standardOutput), corvantis::testing::patienceFactor()) << handedOn.standardError;

    // A test program stops before its first case, saying why.
    const auto stopped = runProgram(
        {"/usr/bin/env",
         {"CORVANTIS_TEST_PATIENCE=0x4", std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_list_tests"},
         {}});
    EXPECT_EQ(stopped.exit.exitStatus, 2);
    EXPECT_EQ(stopped.standardError, std::string(corvantis::testing::patienceRule) + ", not \"0x4\"\n");
    EXPECT_EQ(stopped.standardOutput, "");
}

TEST(Patience, ASocketWaitsTheBoundNotAThousandTimesIt) {
    const platform::foundation::FileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const timeval limit = corvantis::testing::socketPatience(5s);
    ASSERT_EQ(::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
    timeval set{};
    socklen_t size = sizeof set;
    ASSERT_EQ(::getsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &set, &size), 0);
    // The kernel keeps it in clock ticks, rounded up.
    const auto waits = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(set.tv_sec) +
                                                                             std::chrono::microseconds(set.tv_usec));
    EXPECT_GE(waits, patience(5s));
    EXPECT_LE(waits, patience(5s) + 10ms);
}

}  // namespace
