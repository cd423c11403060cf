// The real helper looks up its server's name through the system's resolver, here a name server of
// the test's own on 127.0.0.1 named by a private /etc, inside scripts/sandbox: a resolver that
// fails is asked again only a few times, and one that never answers holds no more lookups than
// runs. Outside the sandbox every test skips.

#include "HelperService/CorvantisHelper/OpenVpnRunner.hpp"
#include "HelperService/CorvantisHelper/SystemHostNameResolver.hpp"
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnEndedReply.hpp"
#include "platform/foundation/FileDescriptor.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "support/HelperCalls.hpp"
#include "support/HelperFixture.hpp"
#include "support/HelperProgram.hpp"
#include "support/Patience.hpp"
#include "support/PrivateSystem.hpp"
#include "support/TemporaryFolder.hpp"
#include "testbed/helper/HelperDaemon.hpp"
#include "testbed/helper/Sandbox.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>

using corvantis::helper::HelperCall;
using corvantis::testing::HelperFixture;
namespace FileSystem = platform::foundation::FileSystem;

namespace {

// Answers every query for the profile's server with SERVFAIL while `failing`, and nothing
// otherwise; counts them.
class NameServer {
public:
    NameServer() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(53);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        if (bound_) thread_ = std::thread([this] { serve(); });
    }
    ~NameServer() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }

    bool bound() const { return bound_; }
    int queries() const { return queries_; }
    std::atomic<bool> failing{true};

private:
    void serve() {
        // The question as it is written on the wire, after the 12 bytes of the header.
        std::string asked;
        for (std::string_view label : {"nl-ams-01", "corvantis", "test"})
            asked += static_cast<char>(label.size()) + std::string(label);
        asked += '\0';
        while (!stopping_) {
            pollfd ready{socket_.get(), POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            char query[512];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const auto size = ::recvfrom(socket_.get(), query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (size < 12 || std::string_view(query + 12, static_cast<std::size_t>(size) - 12).substr(0, asked.size()) != asked) {
                continue;
            }
            ++queries_;
            if (!failing) continue;
            query[2] = static_cast<char>(0x81);  // a response, recursion desired
            query[3] = static_cast<char>(0x82);  // recursion available; server failure
            ::sendto(socket_.get(), query, static_cast<std::size_t>(size), 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }

    platform::foundation::FileDescriptor socket_;
    bool bound_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<int> queries_{0};
    std::thread thread_;
};

std::vector<std::string> textsOf(const std::optional<nlohmann::json>& reply) {
    if (!reply) return {"<closed>"};
    auto texts = corvantis::helper::HelperWireCodec::decodeTextArrayReply(*reply);
    return texts && texts.value() ? *texts.value() : std::vector<std::string>{"<no array>"};
}

std::size_t threadsOf(pid_t pid) {
    const std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task");
    return static_cast<std::size_t>(std::distance(tasks, std::filesystem::directory_iterator()));
}

TEST(ServerNameLookupSandbox, AFailingResolverIsAskedAFewTimesAndAMuteOneHoldsNoMoreLookupsThanRuns) {
    if (!corvantis::testbed::inSandbox()) GTEST_SKIP() << "answers the system's name queries: runs only through scripts/sandbox";
    HelperFixture files;
    const corvantis::testing::PrivateSystem system(corvantis::testing::PrivateSystem::Scope::configuration,
                                                   files.folder / "private-system");
    ASSERT_TRUE(system.ready());
    // One try per query, and one that waits long: a lookup of a mute server outlives its run's limit.
    ASSERT_TRUE(FileSystem::replaceFile("/etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n", 0644));
    ASSERT_TRUE(FileSystem::replaceFile("/etc/nsswitch.conf", "hosts: files dns\n", 0644));
    NameServer nameServer;
    ASSERT_TRUE(nameServer.bound());
    const auto socket = files.folder / "helper.sock";
    auto options = corvantis::testbed::HelperDaemon::privateFilesIn(files.folder.path());
    options.insert(options.end(), {"--bundle-resources", files.bundle.string()});
    corvantis::testbed::HelperDaemon daemon(corvantis::testing::helperProgram(), socket, options);
    const auto connect = [&] {
        return std::make_unique<corvantis::testing::ReplyStream>(
            socket,
            HelperCall::runOpenVPN("/usr/sbin/openvpn", files.profile.string(), "alice", "pw", files.bundle.string(), true));
    };
    const auto cause = [](const std::vector<std::string>& reply) {
        return corvantis::helper::OpenVpnEndedReply::unresolvedServerNameCause(reply).value_or("<not a lookup's failure>");
    };

    // SERVFAIL: asked again a few times, then the application hears why.
    EXPECT_EQ(cause(textsOf(connect()->next())), "Temporary failure in name resolution");
    EXPECT_LE(nameServer.queries(), 1 + corvantis::helper::SystemHostNameResolver::transientRetries);
    EXPECT_GE(nameServer.queries(), 2) << "asked once only";

    // No answer at all, to a dozen connects at once.
    nameServer.failing = false;
    const auto before = threadsOf(daemon.pid());
    std::vector<std::unique_ptr<corvantis::testing::ReplyStream>> runs;
    for (int run = 0; run < 12; ++run) runs.push_back(connect());
    for (const auto& run : runs) EXPECT_EQ(textsOf(run->next()).front(), "ended");
    // Every reply is out, and the lookups not yet answered linger (for the resolver's 30 s): no
    // more of them than runs, once the threads that served the calls have ended.
    const auto lingering = [&] {
        const auto most = before + corvantis::helper::OpenVpnRunner::maximumRuns;
        return corvantis::testing::eventually([&] { return threadsOf(daemon.pid()) <= most; }, std::chrono::seconds(2));
    };
    EXPECT_TRUE(lingering()) << threadsOf(daemon.pid()) << " threads, " << before << " before";
    EXPECT_EQ(cause(textsOf(connect()->next())),
              std::to_string(corvantis::helper::OpenVpnRunner::maximumRuns) + " earlier lookups have no answer yet");
    EXPECT_TRUE(lingering()) << threadsOf(daemon.pid()) << " threads, " << before << " before";
}

}  // namespace
