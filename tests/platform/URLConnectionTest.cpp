/*
 * Drives URLConnection against a local TestBackend through a curl-backed session installed into
 * VirtualTime's services, running the virtual main queue until a delegate marks its end.
 * RecordingDelegate turns each callback into a line or a field and answers authentication
 * challenges through an optional function. Helpers build GET or POST connections, list the paths
 * the backend received, and run a separate later connection whose end shows that an earlier one
 * has had time to send or deliver. The tests cover sending only after start, event order,
 * cancellation, a dropped delegate and Basic authentication retries.
 */
#include "platform/foundation/CurlURLSession.hpp"
#include "platform/foundation/URLConnection.hpp"
#include "platform/foundation/URLError.hpp"
#include "support/Patience.hpp"
#include "support/VirtualTime.hpp"
#include "testbed/backend/TestBackend.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using corvantis::testbed::TestBackend;
using platform::foundation::DomainError;
using platform::foundation::HTTPURLResponse;
using platform::foundation::URLAuthenticationChallenge;
using platform::foundation::URLConnection;
using platform::foundation::URLRequest;
namespace URLError = platform::foundation::URLError;

namespace {

// Writes down every event as a line, and answers challenges as told.
class RecordingDelegate final : public platform::foundation::URLConnectionDelegate {
public:
    void connectionDidReceiveResponse(URLConnection&, const HTTPURLResponse& response) override {
        events.push_back("response " + std::to_string(response.statusCode));
    }
    void connectionDidReceiveData(URLConnection&, const std::string& data) override { body += data; }
    // Keeps only the latest totals: bytes sent so far and bytes expected.
    void connectionDidSendBodyData(URLConnection&, long long, long long total, long long expected) override {
        sent = {total, expected};
    }
    void connectionDidFailWithError(URLConnection&, const DomainError& error) override {
        events.push_back("failed " + std::to_string(error.code));
        ended = true;
    }
    void connectionDidFinishLoading(URLConnection&) override {
        events.push_back("finished");
        ended = true;
    }
    // The challenge is recorded before it is answered, so the event list shows every challenge
    // even when no answer is set.
    void connectionDidReceiveAuthenticationChallenge(URLConnection&, const URLAuthenticationChallenge& challenge) override {
        events.push_back("challenge " + std::to_string(challenge.previousFailureCount));
        if (answer) answer(challenge);
    }

    // Left empty, a challenge is recorded but never answered.
    std::function<void(const URLAuthenticationChallenge&)> answer;
    std::vector<std::string> events;
    std::string body;
    std::pair<long long, long long> sent{0, 0};
    // Set by either the finish or the failure callback; the waiting helpers stop on it.
    bool ended = false;
};

class URLConnectionTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(backend.start()); }

    // Puts the given session into a fresh Services value as its override.
    static platform::Services withSession(std::shared_ptr<platform::foundation::URLSession> session) {
        platform::Services services;
        services.urlSessionOverride = std::move(session);
        return services;
    }

    std::shared_ptr<URLConnection> connection(const std::string& path, std::optional<std::string> body = std::nullopt) {
        URLRequest request;
        request.url = backend.url() + path;
        // A body turns the request into a POST.
        if (body) {
            request.httpMethod = "POST";
            request.httpBody = std::move(body);
        }
        // The connection is made but not started.
        return URLConnection::make(std::move(request), delegate);
    }

    bool ended() {
        // false means the delegate did not end before the patience ran out.
        return time.mainQueue().runUntil([&] { return delegate->ended; }, corvantis::testing::patience(120s));
    }

    // Runs a connection of its own, made after the others, to its end: what an earlier one would
    // have sent or delivered by itself has come by then.
    bool laterConnectionEnded() {
        const auto later = std::make_shared<RecordingDelegate>();
        URLRequest request;
        request.url = backend.url() + "later";
        const auto made = URLConnection::make(std::move(request), later);
        made->start();
        return time.mainQueue().runUntil([&] { return later->ended; }, corvantis::testing::patience(120s));
    }

    std::vector<std::string> requestedPaths() const {
        std::vector<std::string> paths;
        for (const auto& request : backend.requests()) paths.push_back(request.path);
        return paths;
    }

    TestBackend backend;
    // Connections made in these tests go over real HTTP to the backend through this curl session.
    corvantis::testing::VirtualTime time{withSession(platform::foundation::CurlURLSession::make())};
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

TEST_F(URLConnectionTest, NothingIsSentBeforeTheStartAndTheEventsComeInOrder) {
    backend.enqueueReply("/upload", {201, "text/plain", "stored"});
    // A 5000-byte body, so the upload totals can be checked.
    const auto made = connection("upload", std::string(5000, 'b'));
    ASSERT_TRUE(laterConnectionEnded());
    // Only the later connection reached the backend: the unstarted upload sent nothing.
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/later"});

    made->start();
    ASSERT_TRUE(ended());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response 201", "finished"}));
    EXPECT_EQ(delegate->body, "stored");
    EXPECT_EQ(delegate->sent, (std::pair<long long, long long>{5000, 5000}));
    // A second start on a finished connection sends no new request; the backend then sees only
    // another /later.
    made->start();
    ASSERT_TRUE(laterConnectionEnded());
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/later", "/upload", "/later"}));
}

TEST_F(URLConnectionTest, ACancelledConnectionSaysNothingMore) {
    // The delay keeps the reply from coming before cancel runs.
    backend.setReplyDelay(300ms);
    const auto made = connection("slow");
    made->start();
    made->cancel();
    // A second cancel adds no event.
    made->cancel();
    ASSERT_TRUE(laterConnectionEnded());  // as slow, and started later
    // After cancel neither a response nor a failure is reported.
    EXPECT_TRUE(delegate->events.empty());
    EXPECT_FALSE(delegate->ended);
}

TEST_F(URLConnectionTest, AConnectionWhoseDelegateIsGoneSendsNothing) {
    const auto made = connection("nobody");
    // Drops the test's only reference to the delegate before start.
    delegate.reset();
    made->start();
    ASSERT_TRUE(laterConnectionEnded());
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/later"});
}

TEST_F(URLConnectionTest, ARefusedCredentialIsChallengedAgainWithItsCount) {
    // Two 401 replies with a Basic challenge, followed by a 200.
    for (int refusal = 0; refusal < 2; ++refusal) {
        backend.enqueueReply("/private", {401, "text/plain", "no", {}, {{"WWW-Authenticate", "Basic realm=\"files\""}}});
    }
    backend.enqueueReply("/private", {200, "text/plain", "granted"});
    delegate->answer = [](const URLAuthenticationChallenge& challenge) {
        // Answers with the wrong password while the failure count is 0 and with the right one
        // after.
        challenge.sender->useCredential({"user", challenge.previousFailureCount == 0 ? "wrong" : "right"}, challenge);
    };
    connection("private")->start();
    ASSERT_TRUE(ended());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"challenge 0", "challenge 1", "response 200", "finished"}));
    EXPECT_EQ(delegate->body, "granted");
    const auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request carries no Authorization header; credentials are only added after a
    // challenge.
    EXPECT_FALSE(requests[0].header("Authorization"));
    EXPECT_EQ(requests[2].header("Authorization"), "Basic dXNlcjpyaWdodA==");
}

TEST_F(URLConnectionTest, A401WithoutABasicChallengeIsAnOrdinaryResponse) {
    // A Bearer challenge is not Basic, so no challenge callback runs and the 401 reaches the
    // delegate as a response.
    backend.enqueueReply("/private", {401, "text/plain", "token expired", {}, {{"WWW-Authenticate", "Bearer"}}});
    connection("private")->start();
    ASSERT_TRUE(ended());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response 401", "finished"}));
}

}  // namespace
