#include "app/RQOperation.hpp"
#include "fixtures/AppTestEnvironment.hpp"
#include "fixtures/Fakes.hpp"
#include "fixtures/LoopbackBackend.hpp"
#include "platform/foundation/URLError.hpp"

#include <gtest/gtest.h>

using corvantis::RQOperation;
using corvantis::testbed::TestBackend;
using platform::foundation::DomainError;
using platform::foundation::HTTPURLResponse;
using platform::foundation::URLRequest;
namespace URLError = platform::foundation::URLError;
using namespace std::chrono_literals;

namespace {

struct Completion {
    std::optional<HTTPURLResponse> response;
    std::optional<std::string> data;
    std::optional<DomainError> error;
};

struct Progress {
    long long bytes;
    long long expected;
    float fraction;
    bool operator==(const Progress&) const = default;
};

RQOperation::Request requestFor(const std::string& url, const std::string& method = "GET") {
    auto request = std::make_shared<URLRequest>();
    request->url = url;
    request->httpMethod = method;
    return request;
}

// Keeps every completion of an operation.
std::shared_ptr<std::vector<Completion>> recordCompletions(RQOperation& operation) {
    auto completions = std::make_shared<std::vector<Completion>>();
    operation.completionHandler = [completions](const auto& response, const auto& data, const auto& error) {
        completions->push_back({response, data, error});
    };
    return completions;
}

// Operations whose transfers the test moves by hand, on the virtual clock.
class RQOperationTest : public ::testing::Test {
protected:
    static constexpr const char* url = "https://files.corvantis.test/report.bin";

    std::shared_ptr<RQOperation> started() {
        auto operation = RQOperation::operationWithRequest(requestFor(url));
        completions = recordCompletions(*operation);
        operation->start();
        return operation;
    }

    // A cancelled connection lets go of its operation from the main queue: let that run.
    void TearDown() override { environment.runMainQueue(); }

    std::shared_ptr<corvantis::testing::ManualURLSession> session = std::make_shared<corvantis::testing::ManualURLSession>();
    corvantis::testing::AppTestEnvironment environment{session};
    std::shared_ptr<std::vector<Completion>> completions;
};

TEST_F(RQOperationTest, AStatusOf400OrMoreEndsWithAnHttpErrorAndStillDeliversResponseAndBody) {
    for (const int status : {200, 399, 400, 404, 500}) {
        const auto operation = started();
        session->answer(url, status, {"not ", "here"});
        environment.runMainQueue();
        ASSERT_EQ(completions->size(), 1u) << status;
        const auto& completion = completions->front();
        EXPECT_EQ(completion.response->statusCode, status);
        EXPECT_EQ(completion.data, "not here");
        if (status < 400) {
            EXPECT_FALSE(completion.error) << status;
        } else {
            EXPECT_EQ(completion.error, (DomainError{"HTTPResponseErrorDomain", status,
                                                     "The server returned a " + std::to_string(status) + " error"}));
        }
        EXPECT_TRUE(operation->isFinished());
        EXPECT_FALSE(operation->isExecuting());
    }
}

TEST_F(RQOperationTest, DownloadProgressCountsTheBodyAgainstTheAnnouncedLength) {
    for (const auto& [contentLength, expected] : std::vector<std::pair<std::optional<std::string>, std::vector<Progress>>>{
             {"10", {{3, 10, 0.3F}, {7, 10, 0.7F}, {10, 10, 1.0F}}},
             {std::nullopt, {{3, 0, 0.0F}, {7, 0, 0.0F}, {10, 0, 0.0F}}},  // unknown length: no division by zero
             {"-5", {{3, 0, 0.0F}, {7, 0, 0.0F}, {10, 0, 0.0F}}},
         }) {
        auto operation = RQOperation::operationWithRequest(requestFor(url));
        std::vector<Progress> reported;
        operation->downloadProgressHandler = [&](long long bytes, long long total, float fraction) {
            reported.push_back({bytes, total, fraction});
        };
        operation->start();
        std::vector<std::pair<std::string, std::string>> headers;
        if (contentLength) headers.emplace_back("Content-Length", *contentLength);
        session->answer(url, 200, {"abc", "defg", "hij"}, headers);
        environment.runMainQueue();
        EXPECT_EQ(reported, expected) << contentLength.value_or("none");
        EXPECT_EQ(operation->accumulatedData(), "abcdefghij");
    }
}

TEST_F(RQOperationTest, ARetriableFailureStartsAgainAfterTheDelayAndAgainAsOftenAsItRecurs) {
    const auto operation = RQOperation::operationWithRequest(requestFor(url));
    completions = recordCompletions(*operation);
    operation->autoRetry = true;
    operation->start();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        session->fail(url, URLError::make(URLError::timedOut));
        environment.runMainQueue();
        EXPECT_TRUE(completions->empty());
        EXPECT_TRUE(operation->isExecuting());
        environment.time.advance(4999ms);
        EXPECT_EQ(session->transfers().size(), static_cast<std::size_t>(attempt)) << "before the delay is up";
        environment.time.advance(1ms);
        EXPECT_EQ(session->transfers().size(), static_cast<std::size_t>(attempt + 1)) << "once the delay is up";
    }
    session->answer(url, 200, {"finally"});
    environment.runMainQueue();
    ASSERT_EQ(completions->size(), 1u);
    EXPECT_EQ(completions->front().data, "finally");
    EXPECT_FALSE(completions->front().error);
}

TEST_F(RQOperationTest, OnlyTheCodesOfTheRetrySetAreRetried) {
    const std::vector<std::tuple<std::optional<std::set<long>>, long, bool>> cases{
        {std::nullopt, URLError::timedOut, true},
        {std::nullopt, URLError::cannotFindHost, true},
        {std::nullopt, URLError::cannotConnectToHost, true},
        {std::nullopt, URLError::dnsLookupFailed, true},
        {std::nullopt, URLError::notConnectedToInternet, true},
        {std::nullopt, URLError::networkConnectionLost, true},
        {std::nullopt, URLError::secureConnectionFailed, false},
        {std::nullopt, URLError::badURL, false},
        {std::set<long>{URLError::notConnectedToInternet}, URLError::timedOut, false},
        {std::set<long>{URLError::badURL}, URLError::badURL, true},
    };
    for (const auto& [codes, code, retried] : cases) {
        const auto operation = RQOperation::operationWithRequest(requestFor(url));
        completions = recordCompletions(*operation);
        operation->autoRetry = true;
        operation->autoRetryDelay = 1.5;
        if (codes) operation->setAutoRetryErrorCodes(*codes);
        operation->start();
        const auto before = session->transfers().size();
        session->fail(url, URLError::make(static_cast<URLError::Code>(code)));
        environment.runMainQueue();
        environment.time.advance(1500ms);
        EXPECT_EQ(completions->empty(), retried) << code;
        EXPECT_EQ(session->transfers().size(), before + (retried ? 1 : 0)) << code;
        operation->cancel();
    }
}

TEST_F(RQOperationTest, WithoutAutoRetryAFailureCompletesAtOnce) {
    started();
    session->fail(url, URLError::make(URLError::timedOut));
    environment.runMainQueue();
    ASSERT_EQ(completions->size(), 1u);
    EXPECT_EQ(completions->front().error->code, URLError::timedOut);
    environment.time.advance(10s);
    EXPECT_EQ(session->transfers().size(), 1u);
}

TEST_F(RQOperationTest, CancellingWhileARetryWaitsEndsTheOperationAndSendsNothingMore) {
    const auto operation = RQOperation::operationWithRequest(requestFor(url));
    completions = recordCompletions(*operation);
    operation->autoRetry = true;
    operation->setAutoRetryErrorCodes({URLError::timedOut, URLError::cancelled});
    operation->start();
    session->fail(url, URLError::make(URLError::timedOut));
    environment.runMainQueue();
    operation->cancel();
    ASSERT_EQ(completions->size(), 1u);
    EXPECT_EQ(completions->front().error->code, URLError::cancelled);
    EXPECT_TRUE(operation->isFinished());
    environment.time.advance(10s);
    EXPECT_EQ(session->transfers().size(), 1u);
}

TEST_F(RQOperationTest, StartAndCancelTakeEffectOnce) {
    const auto operation = started();
    operation->start();
    EXPECT_EQ(session->transfers().size(), 1u);
    operation->cancel();
    operation->cancel();
    ASSERT_EQ(completions->size(), 1u);
    EXPECT_EQ(completions->front().error->domain, "NSURLErrorDomain");
    EXPECT_EQ(completions->front().error->code, -999);
    EXPECT_TRUE(operation->isCancelled());
    EXPECT_TRUE(session->transfers().front()->cancelled);
    environment.runMainQueue();
    EXPECT_EQ(completions->size(), 1u);
    operation->start();
    EXPECT_EQ(session->transfers().size(), 1u);
}

TEST_F(RQOperationTest, AnOperationCancelledBeforeItStartsIsFinishedAndNeverSends) {
    const auto operation = RQOperation::operationWithRequest(requestFor(url));
    completions = recordCompletions(*operation);
    std::vector<bool> executingChanges;
    operation->addExecutingObserver(this, [&](RQOperation&, bool executing) { executingChanges.push_back(executing); });
    operation->cancel();
    ASSERT_EQ(completions->size(), 1u);
    EXPECT_EQ(completions->front().error->code, URLError::cancelled);
    EXPECT_FALSE(completions->front().response);
    EXPECT_FALSE(completions->front().data);
    EXPECT_TRUE(operation->isFinished());
    EXPECT_FALSE(operation->isExecuting());
    EXPECT_EQ(executingChanges, std::vector<bool>{false});
    operation->start();
    EXPECT_TRUE(session->transfers().empty());
}

// The same operations over real HTTP to the test backend on loopback.
class RQOperationOverLoopbackTest : public ::testing::Test {
protected:
    static constexpr const char* path = "/files/report.bin";

    std::shared_ptr<RQOperation> operation(const std::string& method = "GET") {
        auto made = RQOperation::operationWithRequest(requestFor(backend->url() + std::string(path).substr(1), method));
        completions = recordCompletions(*made);
        return made;
    }

    bool completed() {
        return environment.runMainQueueUntil([&] { return !completions->empty(); });
    }

    corvantis::testing::AppTestEnvironment environment;
    corvantis::testing::LoopbackBackend backend;
    std::shared_ptr<std::vector<Completion>> completions;
};

TEST_F(RQOperationOverLoopbackTest, ABodyComesInWithItsProgressAndAn404IsAnHttpError) {
    const std::string body(200000, 'x');
    backend->enqueueReply(path, {404, "application/octet-stream", body});
    const auto download = operation();
    std::vector<Progress> reported;
    download->downloadProgressHandler = [&](long long bytes, long long total, float fraction) {
        reported.push_back({bytes, total, fraction});
    };
    download->start();
    ASSERT_TRUE(completed());
    const auto& completion = completions->front();
    EXPECT_EQ(completion.response->statusCode, 404);
    EXPECT_EQ(completion.data, body);
    EXPECT_EQ(completion.error->domain, "HTTPResponseErrorDomain");
    EXPECT_EQ(completion.error->code, 404);
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (Progress{200000, 200000, 1.0F}));
    EXPECT_TRUE(std::ranges::is_sorted(reported, {}, &Progress::bytes));
}

TEST_F(RQOperationOverLoopbackTest, UploadProgressEndsAtTheWholeBody) {
    auto request = std::make_shared<URLRequest>(*requestFor(backend->url() + "files/upload", "POST"));
    request->httpBody = std::string(300000, 'u');
    const auto upload = RQOperation::operationWithRequest(request);
    completions = recordCompletions(*upload);
    std::vector<Progress> reported;
    upload->uploadProgressHandler = [&](long long bytes, long long total, float fraction) {
        reported.push_back({bytes, total, fraction});
    };
    backend->enqueueReply("/files/upload", {201, "application/json", "{}"});
    upload->start();
    ASSERT_TRUE(completed());
    ASSERT_FALSE(reported.empty());
    EXPECT_EQ(reported.back(), (Progress{300000, 300000, 1.0F}));
    EXPECT_EQ(backend->requests().back().body.size(), 300000u);
}

TEST_F(RQOperationOverLoopbackTest, ARetryAfterALostConnectionStartsWithAnEmptyBody) {
    backend->enqueueReply(path, {200, "text/plain", "0123456789", {}, {}, 4});
    backend->enqueueReply(path, {200, "text/plain", "the whole report"});
    const auto download = operation();
    download->autoRetry = true;
    download->start();
    // The lost connection schedules the retry on the clock.
    ASSERT_TRUE(environment.runMainQueueUntil([&] { return environment.time.clock().pendingCount() > 0; }));
    EXPECT_TRUE(completions->empty());
    EXPECT_FALSE(download->accumulatedData());
    EXPECT_EQ(backend->requests().size(), 1u);

    environment.time.advance(5s);
    ASSERT_TRUE(completed());
    EXPECT_EQ(completions->front().data, "the whole report");
    EXPECT_FALSE(completions->front().error);
    EXPECT_EQ(backend->requests().size(), 2u);
}

TEST_F(RQOperationOverLoopbackTest, WithoutAChallengeHandlerTheRefusalIsTheResponse) {
    backend->enqueueReply(path, {401, "text/plain", "who are you?", {}, {{"WWW-Authenticate", "Basic realm=\"reports\""}}});
    operation()->start();
    ASSERT_TRUE(completed());
    const auto& completion = completions->front();
    EXPECT_EQ(completion.response->statusCode, 401);
    EXPECT_EQ(completion.data, "who are you?");
    EXPECT_EQ(completion.error->code, 401);
    EXPECT_EQ(backend->requests().size(), 1u);
}

TEST_F(RQOperationOverLoopbackTest, AChallengeHandlerCanAnswerWithACredentialOrGiveUp) {
    backend->enqueueReply(path, {401, "text/plain", "who are you?", {}, {{"WWW-Authenticate", "Basic realm=\"reports\""}}});
    backend->enqueueReply(path, {200, "text/plain", "welcome"});
    const auto signedIn = operation();
    std::vector<platform::foundation::URLAuthenticationChallenge> challenges;
    signedIn->authenticationChallengeHandler = [&](const platform::foundation::URLAuthenticationChallenge& challenge) {
        challenges.push_back(challenge);
        challenge.sender->useCredential({"reader", "s3cret"}, challenge);
    };
    signedIn->start();
    ASSERT_TRUE(completed());
    EXPECT_EQ(completions->front().data, "welcome");
    ASSERT_EQ(challenges.size(), 1u);
    EXPECT_EQ(challenges[0].protectionSpace.realm, "reports");
    EXPECT_EQ(challenges[0].protectionSpace.host, "127.0.0.1");
    EXPECT_EQ(challenges[0].previousFailureCount, 0);
    EXPECT_EQ(backend->requests().back().header("Authorization"), "Basic cmVhZGVyOnMzY3JldA==");

    backend->enqueueReply(path, {401, "text/plain", "no", {}, {{"WWW-Authenticate", "Basic"}}});
    const auto refused = operation();
    refused->authenticationChallengeHandler = [](const auto& challenge) {
        challenge.sender->cancelAuthenticationChallenge(challenge);
    };
    refused->start();
    ASSERT_TRUE(completed());
    EXPECT_EQ(completions->front().error->code, URLError::userCancelledAuthentication);
}

}  // namespace
