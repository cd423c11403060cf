// The system's resolver, on the name every machine's hosts file answers.

#include "HelperService/CorvantisHelper/SystemHostNameResolver.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

TEST(SystemHostNameResolver, AHostsFileNameGivesItsIpv4AddressOnce) {
    corvantis::helper::SystemHostNameResolver resolver(1);
    const auto found = resolver.addressesOf("localhost", std::chrono::steady_clock::now() + 60s);
    ASSERT_TRUE(found) << found.error().message;
    EXPECT_EQ(found.value(), std::vector{*corvantis::helper::Ipv4Address::parse("127.0.0.1")});
}

}  // namespace
