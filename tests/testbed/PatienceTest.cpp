// The tests' bounds, CORVANTIS_TEST_PATIENCE times the usual, in the units the system takes.

#include "platform/foundation/FileDescriptor.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

using corvantis::testing::patience;
using namespace std::chrono_literals;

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
