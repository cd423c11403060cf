// What the helper hands the kill-switch guard for a tunnel's life, through the helper with a
// fake launcher whose openvpn the test plays.

#include "HelperService/CorvantisHelper/GuardInputs.hpp"
#include "support/HelperFixture.hpp"
#include "support/Patience.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace GuardInputs = corvantis::helper::GuardInputs;

namespace {

// While the tunnel is up the guard learns its name servers (only those that parsed), so that it
// lets DNS out to those alone; however the tunnel ends, or a killed helper's successor starts,
// the guard goes back to the system's resolvers.
TEST(GuardHandOver, TheTunnelsNameServersGoToTheGuardForTheTunnelsLifeAlone) {
    corvantis::testing::HelperFixture fixture;
    fixture.launcher->hold("openvpn");
    const auto handedOver = GuardInputs::tunnelNameServersBeside(fixture.configuration.guard.endpoints);
    const corvantis::helper::GuardInputPaths paths{.tunnelNameServers = handedOver};
    EXPECT_FALSE(GuardInputs::tunnelNameServers(paths)) << "no tunnel yet";

    fixture.helper->runOpenVPN("/usr/sbin/openvpn", fixture.profile.string(), "alice", "pw", fixture.bundle.string(), {});
    const auto process = fixture.launcher->held().back();
    process->say(
        "tunnel-link tun0\npushed-option dhcp-option DNS 10.8.0.1\npushed-option dhcp-option DNS 10.8.0.2;reboot\n"
        "pushed-option dhcp-option DNS 10.8.0.3\ntunnel-report-end\n");
    // The helper changes the network on a queue of its own.
    EXPECT_TRUE(corvantis::testing::eventually([&] {
        return GuardInputs::tunnelNameServers(paths) == std::optional(std::vector<std::string>{"10.8.0.1", "10.8.0.3"});
    }));
    process->exit(0);
    EXPECT_TRUE(corvantis::testing::eventually([&] { return !GuardInputs::tunnelNameServers(paths); })) << "the tunnel ended";

    // A killed helper left them: its successor takes them back as it starts.
    fixture.write(handedOver, "nameserver 10.8.0.1\n");
    fixture.rebuild();
    fixture.helper->sweepTunnelLeftovers();
    EXPECT_FALSE(GuardInputs::tunnelNameServers(paths)) << "after a killed helper";
}

}  // namespace
