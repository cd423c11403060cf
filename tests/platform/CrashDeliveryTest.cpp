// Crash reports leaving the process: the DSN, delivery to the test backend's store endpoint, and a
// service that is gone or silent.

#include "platform/Services.hpp"
#include "platform/crashreporting/CrashReporter.hpp"
#include "platform/crashreporting/Dsn.hpp"
#include "platform/crashreporting/HttpEventSink.hpp"
#include "platform/foundation/CurlURLSession.hpp"
#include "platform/foundation/FileDescriptor.hpp"
#include "platform/foundation/URLError.hpp"
#include "support/Patience.hpp"
#include "support/RecordingConsole.hpp"
#include "testbed/backend/TestBackend.hpp"

#include <gtest/gtest.h>

#include <future>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using platform::crashreporting::CrashReporter;
using platform::crashreporting::Dsn;
using platform::crashreporting::HttpEventSink;
using namespace std::chrono_literals;

namespace {

constexpr const char* key = "5d1c8e0a7b3f4962a0e4c7b1d9f2a683";

TEST(Dsn, TheStoreEndpointComesFromHostPathAndProjectAndTheKeyStaysApart) {
    const auto plain = Dsn::parse(std::string("https://") + key + "@crash.corvantis.test/4507");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value().publicKey, key);
    EXPECT_EQ(plain.value().projectId, "4507");
    EXPECT_EQ(plain.value().storeUrl, "https://crash.corvantis.test/api/4507/store/");
    const auto withPortAndPath = Dsn::parse("http://abc:secret@127.0.0.1:8080/relay/12");
    ASSERT_TRUE(withPortAndPath);
    EXPECT_EQ(withPortAndPath.value().publicKey, "abc");
    EXPECT_EQ(withPortAndPath.value().storeUrl, "http://127.0.0.1:8080/relay/api/12/store/");

    for (const char* bad : {"", "crash.corvantis.test/1", "ftp://k@host/1", "https://host/1", "https://k@host/",
                            "https://k@host/abc", "https://k@host", "https://@host/1"}) {
        EXPECT_FALSE(Dsn::parse(bad)) << bad;
    }
}

// A session that hands its transfers to another and reports the first one's end.
class EndingSession final : public platform::foundation::URLSession {
public:
    using Ended = std::promise<std::optional<platform::foundation::DomainError>>;
    EndingSession(std::shared_ptr<platform::foundation::URLSession> session, std::shared_ptr<Ended> ended)
        : session_(std::move(session)), ended_(std::move(ended)) {}

    using URLSession::dataTask;
    std::shared_ptr<platform::foundation::URLSessionDataTask> dataTask(platform::foundation::URLRequest request,
                                                                       CompletionHandler completion) override {
        return session_->dataTask(std::move(request), [ended = ended_, completion](auto data, auto response, auto error) {
            ended->set_value(error);
            completion(std::move(data), std::move(response), std::move(error));
        });
    }

private:
    std::shared_ptr<platform::foundation::URLSession> session_;
    std::shared_ptr<Ended> ended_;
};

class CrashDeliveryTest : public ::testing::Test {
protected:
    CrashDeliveryTest() {
        platform::Services services;
        services.consoleOverride = console;
        scoped = std::make_unique<platform::ScopedServices>(std::move(services));
    }

    std::shared_ptr<HttpEventSink> sinkFor(const std::string& dsn) {
        auto parsed = Dsn::parse(dsn);
        EXPECT_TRUE(parsed) << dsn;
        return std::make_shared<HttpEventSink>(parsed.value(), "corvantis-vpn/test", false, session);
    }

    std::shared_ptr<corvantis::testing::RecordingConsole> console = std::make_shared<corvantis::testing::RecordingConsole>();
    std::unique_ptr<platform::ScopedServices> scoped;
    std::shared_ptr<platform::foundation::URLSession> session = platform::foundation::CurlURLSession::make();
    corvantis::testbed::TestBackend backend;
    CrashReporter reporter;
};

TEST_F(CrashDeliveryTest, EventsReachTheStoreEndpointWithTheirScope) {
    ASSERT_TRUE(backend.start());
    reporter.start({}, sinkFor("http://" + std::string(key) + "@127.0.0.1:" + std::to_string(backend.port()) + "/4507"));
    reporter.setUser(platform::crashreporting::User{.userId = "device-17"});
    reporter.addBreadcrumb({.category = "runDownScript()"});
    reporter.captureMessage("Helper Tool install error. denied",
                            [](platform::crashreporting::Scope& scope) { scope.setExtra("x", "request.httpBody"); });
    reporter.captureMessage("second");
    ASSERT_TRUE(reporter.flush(corvantis::testing::patience(60s)));

    auto events = backend.crashEvents();
    ASSERT_EQ(events.size(), 2u);
    // Deliveries travel side by side, so they may arrive in either order.
    if (events[0]["message"]["formatted"] == "second") std::swap(events[0], events[1]);
    EXPECT_EQ(events[0]["message"]["formatted"], "Helper Tool install error. denied");
    EXPECT_EQ(events[0]["extra"]["request.httpBody"], "x");
    EXPECT_EQ(events[0]["user"]["id"], "device-17");
    EXPECT_EQ(events[0]["breadcrumbs"]["values"][0]["category"], "runDownScript()");
    EXPECT_EQ(events[0]["event_id"].get<std::string>().size(), 32u);
    EXPECT_NE(events[0]["event_id"], events[1]["event_id"]);
    const auto requests = backend.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_NE(requests.back().header("X-Sentry-Auth").value_or("").find(std::string("sentry_key=") + key), std::string::npos);
    EXPECT_TRUE(console->messages().empty());
}

TEST_F(CrashDeliveryTest, AServiceThatIsGoneCostsOneConsoleLineAndNoWait) {
    ASSERT_TRUE(backend.start());
    const auto port = backend.port();
    backend.stop();
    reporter.start({}, sinkFor("http://k@127.0.0.1:" + std::to_string(port) + "/1"));
    for (int i = 0; i < 3; ++i) reporter.captureMessage("lost " + std::to_string(i));
    EXPECT_TRUE(reporter.flush(corvantis::testing::patience(60s)));
    const auto messages = console->messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("Crash reports cannot be delivered"), std::string::npos);
}

TEST_F(CrashDeliveryTest, ASilentServiceHoldsTheFlushOnlyUntilItsBoundAndNeverTheCaller) {
    // A socket that takes connections into its backlog and never answers.
    const platform::foundation::FileDescriptor silent(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(silent.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(silent.get(), 8), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(silent.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);

    // The session tells how the delivery ended: cancelled, or run into its own time-out.
    const auto ended = std::make_shared<std::promise<std::optional<platform::foundation::DomainError>>>();
    session = std::make_shared<EndingSession>(session, ended);
    auto sink = sinkFor("http://k@127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/1");
    reporter.start({}, sink);
    reporter.captureMessage("unanswered");
    EXPECT_FALSE(reporter.flush(200ms));
    reporter.start({}, nullptr);
    sink.reset();  // cancels the delivery still waiting
    auto end = ended->get_future();
    ASSERT_EQ(end.wait_for(corvantis::testing::patience(60s)), std::future_status::ready);
    const auto error = end.get();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, platform::foundation::URLError::cancelled) << error->localizedDescription;
    EXPECT_TRUE(console->messages().empty()) << "cancelling at the end is no failure of the service";
}

}  // namespace
