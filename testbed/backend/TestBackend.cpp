/*
 * Runs an httplib server on loopback, either plain or with a freshly made self-signed certificate,
 * that logs every request and answers it as the service's backend. A pre-routing hook parks
 * Content-Type and Accept-Encoding under private names so httplib leaves bodies and compression
 * alone; `recorded` renames them back and parses form bodies into the log entry. `respond` picks
 * each answer: a queued canned reply first, then the failure mode, then the public-address
 * services, then the account endpoints, else 404. One mutex guards all shared state, and a
 * condition variable lets `stop` cut short every reply delay and byte pause.
 */
#include "testbed/backend/TestBackend.hpp"

#include "platform/foundation/Base64.hpp"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace corvantis::testbed {

namespace {
constexpr const char* multipartType = "multipart/form-data";
constexpr const char* urlEncodedType = "application/x-www-form-urlencoded";
constexpr const char* tokenPath = "/account/oauth/token";
constexpr const char* registerPath = "/account/oauth/register-device";
constexpr const char* profilePath = "/account/api2/me";
constexpr const char* productsPath = "/account/api2/available-products";
constexpr const char* configPath = "/account/api2/servers/config";
// Private names the pre-routing hook moves the real headers to; `recorded` turns them back into
// the client's own names.
constexpr const char* parkedContentType = "X-Testbed-Content-Type";
constexpr const char* parkedAcceptEncoding = "X-Testbed-Accept-Encoding";

// The body shape of every refusal from the account endpoints: {"error": …, "message": …}.
nlohmann::json oauthError(const std::string& error, const std::string& message) {
    return {{"error", error}, {"message", message}};
}

// Yields an empty string when Authorization is missing or uses another scheme; issued tokens are
// never empty, so it then matches none.
std::string bearerToken(const RecordedRequest& request) {
    const auto header = request.header("Authorization").value_or("");
    constexpr std::string_view prefix = "Bearer ";
    return header.starts_with(prefix) ? header.substr(prefix.size()) : std::string();
}

// The value of `name` in the request's query; none when it has none.
std::optional<std::string> queryValue(const RecordedRequest& request, const std::string& name) {
    const auto query = request.target.find('?');
    if (query == std::string::npos) return std::nullopt;
    // The leading "&" lets the first pair be found by the same "&name=" search as the rest, and
    // keeps "name=" from matching the tail of a longer name; "/x?a=1&fields=ip" gives
    // "&a=1&fields=ip".
    const std::string text = "&" + request.target.substr(query + 1);
    const auto at = text.find("&" + name + "=");
    if (at == std::string::npos) return std::nullopt;
    const auto start = at + name.size() + 2;
    // For "&a=1&fields=ip" and "fields", the match is at 4 and start is 4+6+2=12, giving "ip".
    // With no later "&", find gives npos and substr takes the rest.
    return text.substr(start, text.find('&', start) - start);
}

// The public-address services: each answers with the caller's address as this side sees it,
// in its own shape.
std::optional<TestBackend::CannedReply> publicAddressReply(const RecordedRequest& request) {
    // Other methods fall through to the rest of `respond`.
    if (request.method != "GET") return std::nullopt;
    if (request.path == TestBackend::ipifyPath) {
        return TestBackend::CannedReply{200, "application/json", nlohmann::json{{"ip", request.remoteAddress}}.dump()};
    }
    if (!request.path.starts_with(TestBackend::ipWhoisPath)) return std::nullopt;
    // The path after "/ipwho.is/" is the address asked about; "/ipwho.is/" alone asks about the
    // caller.
    const auto asked = request.path.substr(std::string_view(TestBackend::ipWhoisPath).size());
    nlohmann::json all{{"ip", asked.empty() ? request.remoteAddress : asked}, {"success", true}};
    const auto fields = queryValue(request, "fields");
    if (!fields) return TestBackend::CannedReply{200, "application/json", all.dump()};
    nlohmann::json chosen = nlohmann::json::object();
    // Walks the comma-separated names, keeping only those the full object has. "ip,city" gives
    // {"ip": …}, and an empty list gives {}. `<=` visits a trailing empty name; `end + 1` past the
    // size ends the loop.
    for (std::size_t start = 0; start <= fields->size();) {
        const auto end = std::min(fields->find(',', start), fields->size());
        const auto key = fields->substr(start, end - start);
        if (all.contains(key)) chosen[key] = all[key];
        start = end + 1;
    }
    return TestBackend::CannedReply{200, "application/json", chosen.dump()};
}

// Text as a web page writes it in an element or an attribute value (PHP's htmlspecialchars).
std::string htmlEscaped(std::string_view text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#039;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

// What a captive portal or a web firewall's block page answers in the service's place: its own
// sign-in form, filled in again with the fields the request sent.
std::string formEchoPage(const RecordedRequest& request) {
    // The action and every field name and value are HTML-escaped, so a value holding quotes or
    // markup stays inside its attribute.
    std::string page =
        "<!DOCTYPE html><html><head><title>Sign in to continue</title></head><body>"
        "<p>Your request was held. Please sign in to the network.</p><form method=\"post\" action=\"" +
        htmlEscaped(request.target) + "\">";
    for (const auto& [name, value] : request.form) {
        page += "<input name=\"" + htmlEscaped(name) + "\" value=\"" + htmlEscaped(value) + "\">";
    }
    return page + "<button>Sign in</button></form></body></html>";
}

// Turns httplib's request into the log entry, with the headers as the client sent them rather than
// as httplib or the hook left them.
RecordedRequest recorded(const httplib::Request& request) {
    RecordedRequest entry;
    entry.method = request.method;
    entry.path = request.path;
    entry.target = request.target;
    for (const auto& [name, value] : request.headers) {
        // httplib adds the peer's address as a header of its own; it was not sent.
        if (name == parkedContentType) {
            entry.headers.emplace_back("Content-Type", value);
        } else if (name == parkedAcceptEncoding) {
            entry.headers.emplace_back("Accept-Encoding", value);
        } else if (name == "Accept-Encoding") {
            continue;  // the backend's own choice among what the client accepts
        } else if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT") {
            entry.headers.emplace_back(name, value);
        }
    }
    entry.body = request.body;
    entry.remoteAddress = request.remote_addr;
    // Only multipart and exactly "application/x-www-form-urlencoded" (no charset parameter) are
    // parsed. Other types, and a body the parser rejects, leave `form` unset.
    const auto contentType = entry.header("Content-Type").value_or("");
    std::optional<FormFields> form;
    if (contentType.starts_with(multipartType)) form = FormBody::parseMultipart(contentType, entry.body);
    if (contentType == urlEncodedType) form = FormBody::parseUrlEncoded(entry.body);
    if (form) entry.form = std::move(*form);
    return entry;
}
}  // namespace

// A throwaway key and a certificate for 127.0.0.1 signed by that key itself.
class SelfSignedIdentity {
public:
    // A P-256 key and a version 3 certificate (the field counts from 0) with serial 1, valid from
    // an hour before now to a day after.
    SelfSignedIdentity() : key_(EVP_EC_gen("prime256v1")), certificate_(X509_new()) {
        X509_set_version(certificate_, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
        X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
        X509_set_pubkey(certificate_, key_);
        X509_NAME* name = X509_get_subject_name(certificate_);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Issuer and subject are the same name, and the signature below uses its own key, which
        // together make it self-signed.
        X509_set_issuer_name(certificate_, name);
        X509_sign(certificate_, key_, EVP_sha256());
    }
    // The identity is a temporary in `Server`'s constructor, so this runs right after `server()`
    // returns; the SSL server has to hold its own references by then.
    ~SelfSignedIdentity() {
        X509_free(certificate_);
        EVP_PKEY_free(key_);
    }
    SelfSignedIdentity(const SelfSignedIdentity&) = delete;
    SelfSignedIdentity& operator=(const SelfSignedIdentity&) = delete;

    // The server takes its own references to both.
    std::unique_ptr<httplib::Server> server() const { return std::make_unique<httplib::SSLServer>(certificate_, key_); }

private:
    EVP_PKEY* key_;
    X509* certificate_;
};

// Keeps httplib out of the header; `http` is a plain or an SSL server depending on the transport.
class TestBackend::Server {
public:
    explicit Server(Transport transport)
        : http(transport == Transport::http ? std::make_unique<httplib::Server>() : SelfSignedIdentity().server()) {}
    std::unique_ptr<httplib::Server> http;
};

TestBackend::TestBackend(BackendConfiguration configuration) : configuration_(std::move(configuration)) {}

// Joins the listening thread before the members its handlers use are destroyed.
TestBackend::~TestBackend() {
    stop();
}

// Builds a fresh server, binds it, then listens on its own thread. It returns only once httplib
// reports running, so a request sent right after `start` is served.
platform::foundation::Expected<void> TestBackend::start(int port, Transport transport, std::string host) {
    transport_ = transport;
    host_ = std::move(host);
    server_ = std::make_unique<Server>(transport);
    auto& http = *server_->http;
    // One request per connection: a connection kept open by a client would hold up `stop`.
    http.set_keep_alive_max_count(1);
    // A reply's head and body go out in separate writes; without this the body waits for the
    // client's delayed acknowledgement of the head.
    http.set_tcp_nodelay(true);
    // Logs the request before choosing its answer, so a test sees it in `requests()` while the
    // reply is still held by a delay. `respond` runs without the lock held.
    auto serve = [this](const httplib::Request& request, httplib::Response& response) {
        auto entry = recorded(request);
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(entry);
        }
        const Reply reply = respond(entry);
        // The result is ignored: once stopping, the reply still goes out, just without waiting
        // further.
        pause(replyDelay());
        response.status = reply.status;
        // The service keeps a session cookie; a client must neither send nor keep it.
        response.set_header("Set-Cookie", "PHPSESSID=testbed" + std::to_string(reply.status) + "; path=/");
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        // The full body length is announced but only the first `cutAfterBytes` bytes are written.
        // A 100-byte body cut at 40 announces 100, sends 40, then drops the connection.
        if (reply.cutAfterBytes) {
            response.set_content_provider(reply.body.size(), reply.contentType,
                                          [reply](size_t offset, size_t length, httplib::DataSink& sink) {
                                              // A cut past the end of the body is clamped to the
                                              // body's size, so the whole body goes out.
                                              const auto cut = std::min(*reply.cutAfterBytes, reply.body.size());
                                              if (offset >= cut) return false;  // closes the connection
                                              sink.write(reply.body.data() + offset, std::min(length, cut - offset));
                                              return true;
                                          });
            return;
        }
        // With no pause set, the body goes out in one piece with its length.
        if (reply.pauseBetweenBytes == platform::dispatch::Duration::zero()) {
            response.set_content(reply.body, reply.contentType.c_str());
            return;
        }
        // The reply is captured by value because the provider runs after `serve` has returned.
        // Each call writes one byte after a pause, and a stop during a pause ends the body with
        // `done`, so a slow reply does not hold up `stop`.
        response.set_chunked_content_provider(reply.contentType, [this, reply](size_t offset, httplib::DataSink& sink) {
            if (offset < reply.body.size() && pause(reply.pauseBetweenBytes)) {
                sink.write(reply.body.data() + offset, 1);
            } else {
                sink.done();
            }
            return true;
        });
    };
    // httplib would take a multipart body apart itself and drop its bytes; the backend reads
    // bodies on its own, so the content type is parked under a private name until then. The
    // accepted encodings are parked too: httplib would pick Brotli at its slowest setting,
    // which takes seconds for a large profile, so the backend offers gzip at most, as web
    // servers commonly do.
    http.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
        // httplib hands the hook a const request; editing its headers before routing is what lets
        // the handlers see the parked names.
        auto& headers = const_cast<httplib::Headers&>(request.headers);
        const auto park = [&](const char* name, const char* parked) {
            const auto found = headers.find(name);
            if (found == headers.end()) return std::string();
            auto value = found->second;
            headers.erase(found);
            headers.emplace(parked, value);
            return value;
        };
        park("Content-Type", parkedContentType);
        // gzip is offered back only when the client listed it; otherwise no Accept-Encoding is
        // left for httplib to choose from.
        if (park("Accept-Encoding", parkedAcceptEncoding).find("gzip") != std::string::npos)
            headers.emplace("Accept-Encoding", "gzip");
        // Unhandled lets routing go on to the handlers registered below.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Every path of both methods goes to `serve`; `respond` does the routing itself.
    http.Get(".*", serve);
    http.Post(".*", serve);
    // Port 0 takes a free port chosen by the system. Any failed bind leaves `port_` at 0 or below,
    // which is caught next.
    port_ = port == 0 ? http.bind_to_any_port(host_) : (http.bind_to_port(host_, port) ? port : -1);
    if (port_ <= 0) {
        server_.reset();
        // Every failed bind is reported as EADDRINUSE, whatever the cause.
        return platform::foundation::Error{EADDRINUSE, "The test backend cannot listen on " + host_ + ":" + std::to_string(port)};
    }
    {
        std::lock_guard lock(mutex_);
        // Reset so a backend started again after `stop` does not find every pause already cut
        // short.
        stopping_ = false;
    }
    // listen_after_bind blocks until `stop`, hence the thread.
    thread_ = std::thread([this] { server_->http->listen_after_bind(); });
    while (!http.is_running()) std::this_thread::yield();
    return {};
}

// Does nothing when not started or already stopped. The flag is set and waiters woken before
// httplib's stop, so handlers held in a reply delay or byte pause return promptly. The join then
// does not wait out their delays.
void TestBackend::stop() {
    if (!server_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    stopped_.notify_all();
    server_->http->stop();
    if (thread_.joinable()) thread_.join();
    server_.reset();
}

// Meaningful only after a successful `start`: before one the port is 0, and after a failed one it
// is 0 or below.
std::string TestBackend::url() const {
    return std::string(transport_ == Transport::http ? "http" : "https") + "://" + host_ + ":" + std::to_string(port_) + "/";
}

void TestBackend::setFailureMode(FailureMode mode) {
    std::lock_guard lock(mutex_);
    failureMode_ = mode;
}

void TestBackend::setReplyDelay(platform::dispatch::Duration delay) {
    std::lock_guard lock(mutex_);
    replyDelay_ = delay;
}

// Replies for a path are given in the order enqueued, one per request. The key is the path without
// its query, and any method matches.
void TestBackend::enqueueReply(const std::string& path, CannedReply reply) {
    std::lock_guard lock(mutex_);
    cannedReplies_[path].push_back(std::move(reply));
}

// Ids count up from "dev-1" and are never reused, not even after `forgetDevices`.
std::string TestBackend::registerDevice() {
    std::lock_guard lock(mutex_);
    const std::string id = "dev-" + std::to_string(nextDevice_++);
    devices_.insert(id);
    return id;
}

bool TestBackend::knowsDevice(const std::string& deviceId) const {
    std::lock_guard lock(mutex_);
    return devices_.contains(deviceId);
}

void TestBackend::forgetDevices() {
    std::lock_guard lock(mutex_);
    devices_.clear();
}

// Returns a copy, so the caller can read it while requests keep arriving.
std::vector<RecordedRequest> TestBackend::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestBackend::clearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// Names follow the command line, not the enum: "html" and "portal" map to differently named modes.
// Anything else, "htmlErrorBody" included, gives none.
std::optional<TestBackend::FailureMode> TestBackend::failureModeNamed(const std::string& name) {
    if (name == "none") return FailureMode::none;
    if (name == "maintenance") return FailureMode::maintenance;
    if (name == "html") return FailureMode::htmlErrorBody;
    if (name == "malformed") return FailureMode::malformedJson;
    if (name == "portal") return FailureMode::formEchoPage;
    return std::nullopt;
}

platform::dispatch::Duration TestBackend::replyDelay() const {
    std::lock_guard lock(mutex_);
    return replyDelay_;
}

// True when the full delay passed. A zero delay returns true at once unless already stopping. The
// predicate keeps spurious wakeups from ending the wait early.
bool TestBackend::pause(platform::dispatch::Duration delay) {
    std::unique_lock lock(mutex_);
    return !stopped_.wait_for(lock, delay, [&] { return stopping_; });
}

// Returns the first account with that name, or null. The pointer points into the const
// configuration, which lives as long as the backend.
const BackendAccount* TestBackend::accountNamed(const std::string& username) const {
    for (const auto& account : configuration_.accounts) {
        if (account.username == username) return &account;
    }
    return nullptr;
}

// Order decides precedence: a canned reply beats the failure mode, and both beat every real
// endpoint, the public-address services included.
TestBackend::Reply TestBackend::respond(const RecordedRequest& request) {
    {
        std::lock_guard lock(mutex_);
        if (auto canned = cannedReplies_.find(request.path); canned != cannedReplies_.end() && !canned->second.empty()) {
            CannedReply reply = std::move(canned->second.front());
            canned->second.erase(canned->second.begin());
            return reply;
        }
        switch (failureMode_) {
            case FailureMode::maintenance:
                return Reply{503, "application/json",
                             nlohmann::json{{"status", "maintenance"},
                                            {"message", "Corvantis VPN is down for scheduled maintenance until 14:00 UTC"}}
                                 .dump()};
            case FailureMode::htmlErrorBody:
                return Reply{502, "text/html",
                             "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
                             "<p>The upstream server is not answering.</p></body></html>"};
            // The reply ends in the middle of an object, so any JSON parser rejects it.
            case FailureMode::malformedJson: return Reply{200, "application/json", R"({"data": {"amember_device_id": )"};
            case FailureMode::formEchoPage: return Reply{200, "text/html; charset=utf-8", formEchoPage(request)};
            case FailureMode::none: break;
        }
    }
    // The lock is released before the endpoints, which take it themselves where needed; std::mutex
    // is not recursive.
    if (auto reply = publicAddressReply(request)) return *reply;
    if (request.method == "POST" && request.path == tokenPath) return grantToken(request);
    if (request.method == "POST" && request.path == registerPath) return registerDeviceReply(request);
    // Matches "/api/<anything>/store/", for example "/api/7/store/".
    if (request.method == "POST" && request.path.starts_with("/api/") && request.path.ends_with("/store/")) {
        return storeCrashEvent(request);
    }
    if (request.method == "GET" && request.path == profilePath) {
        // `authorised` checks the bearer token and the device header before `answer` runs.
        return authorised(request, [](const BackendAccount& account) {
            return Reply{200, "application/json", profileOf(account).dump()};
        });
    }
    if (request.method == "GET" && request.path == productsPath) {
        return authorised(request, [this](const BackendAccount&) {
            nlohmann::json products = nlohmann::json::array();
            for (const auto& product : configuration_.products) {
                products.push_back({{"product_id", product.productId}, {"title", product.title}});
            }
            return Reply{200, "application/json", nlohmann::json{{"data", products}}.dump()};
        });
    }
    if (request.method == "GET" && request.path == configPath) {
        return authorised(request, [this](const BackendAccount&) {
            const nlohmann::json data{{"tcp_server_config", platform::foundation::Base64::encode(configuration_.tcpConfig)},
                                      {"udp_server_config", platform::foundation::Base64::encode(configuration_.udpConfig)}};
            return Reply{200, "application/json", nlohmann::json{{"data", data}}.dump()};
        });
    }
    return Reply{404, "application/json",
                 oauthError("not_found", "No such endpoint: " + request.method + " " + request.path).dump()};
}

// Accepts any X-Sentry-Auth holding "sentry_key=", whatever the key. A body that is not a JSON
// object is refused and not stored.
TestBackend::Reply TestBackend::storeCrashEvent(const RecordedRequest& request) {
    if (request.header("X-Sentry-Auth").value_or("").find("sentry_key=") == std::string::npos) {
        return Reply{401, "application/json", nlohmann::json{{"detail", "missing authorization information"}}.dump()};
    }
    // With exceptions off, bad JSON parses to a discarded value, which is not an object.
    auto event = nlohmann::json::parse(request.body, nullptr, false);
    if (!event.is_object()) return Reply{400, "application/json", nlohmann::json{{"detail", "invalid event"}}.dump()};
    // A missing event_id is answered with an empty id.
    const auto id = event.value("event_id", std::string());
    {
        std::lock_guard lock(mutex_);
        crashEvents_.push_back(std::move(event));
    }
    return Reply{200, "application/json", nlohmann::json{{"id", id}}.dump()};
}

std::vector<nlohmann::json> TestBackend::crashEvents() const {
    std::lock_guard lock(mutex_);
    return crashEvents_;
}

// Checks a multipart body, then the client id, then the grant, and only then issues a token. A
// device grant stores an empty user name, so `authorised` refuses its token unless some account
// has an empty name.
TestBackend::Reply TestBackend::grantToken(const RecordedRequest& request) {
    const auto contentType = request.header("Content-Type").value_or("");
    if (!contentType.starts_with(multipartType) || request.form.empty()) {
        return Reply{400, "application/json", oauthError("invalid_request", "The request body is not a multipart form").dump()};
    }
    // A missing client_id is an empty optional, which never equals the configured id.
    if (FormBody::value(request.form, "client_id") != configuration_.clientId) {
        return Reply{401, "application/json", oauthError("invalid_client", "Client authentication failed").dump()};
    }
    const auto grant = FormBody::value(request.form, "grant_type").value_or("");
    std::string username;
    if (grant == "password") {
        const auto* account = accountNamed(FormBody::value(request.form, "username").value_or(""));
        if (account == nullptr || FormBody::value(request.form, "password") != account->password) {
            return Reply{400, "application/json", oauthError("invalid_grant", "The user credentials were incorrect.").dump()};
        }
        username = account->username;
    } else if (grant == "amember_device") {
        if (!knowsDevice(FormBody::value(request.form, "amember_device_id").value_or(""))) {
            return Reply{400, "application/json", oauthError("invalid_grant", "Unregistered device").dump()};
        }
    } else {
        return Reply{400, "application/json",
                     oauthError("unsupported_grant_type", "The authorization grant type is not supported").dump()};
    }
    // Locked only here: `knowsDevice` above takes the same lock itself, and holding it across that
    // call would deadlock.
    std::lock_guard lock(mutex_);
    // Tokens run "token-1", "token-2", … and the backend never expires them, whatever expires_in
    // says.
    const std::string token = "token-" + std::to_string(nextToken_++);
    tokens_[token] = username;
    return Reply{200, "application/json",
                 nlohmann::json{{"access_token", token}, {"token_type", "Bearer"}, {"expires_in", 3600}}.dump()};
}

TestBackend::Reply TestBackend::registerDeviceReply(const RecordedRequest& request) {
    // An exact match, so a Content-Type with a charset parameter is refused; `recorded` would not
    // have parsed such a body anyway.
    if (request.header("Content-Type") != urlEncodedType || request.form.empty()) {
        return Reply{400, "application/json", oauthError("invalid_request", "The request body is not URL-encoded").dump()};
    }
    if (FormBody::value(request.form, "client_id") != configuration_.clientId) {
        return Reply{401, "application/json", oauthError("invalid_client", "Client authentication failed").dump()};
    }
    const auto description = FormBody::value(request.form, "description");
    if (!description || description->empty()) {
        return Reply{400, "application/json", oauthError("invalid_request", "A device description is required").dump()};
    }
    // `registerDevice` takes the lock itself, so none is held here.
    const std::string id = registerDevice();
    return Reply{200, "application/json",
                 nlohmann::json{{"data", {{"amember_device_id", id}, {"description", *description}}}}.dump()};
}

// The token must have been issued and name a configured account (401 otherwise). The
// AMEMBER-DEVICE-ID header must then name a registered device (400 otherwise), so `forgetDevices`
// makes valid tokens fail with "Unregistered device".
TestBackend::Reply TestBackend::authorised(const RecordedRequest& request,
                                           const std::function<Reply(const BackendAccount&)>& answer) {
    const BackendAccount* account = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (const auto found = tokens_.find(bearerToken(request)); found != tokens_.end()) account = accountNamed(found->second);
    }
    if (account == nullptr) {
        return Reply{401, "application/json", oauthError("invalid_token", "The access token provided is invalid").dump()};
    }
    if (!knowsDevice(request.header("AMEMBER-DEVICE-ID").value_or(""))) {
        return Reply{400, "application/json", oauthError("invalid_grant", "Unregistered device").dump()};
    }
    return answer(*account);
}

// Static and lock-free: it reads only the account. Both "login" and "email" carry the user name.
nlohmann::json TestBackend::profileOf(const BackendAccount& account) {
    nlohmann::json servers = nlohmann::json::array();
    for (const auto& server : account.servers) {
        servers.push_back({{"serverstatus", server.serverstatus},
                           {"country", server.country},
                           {"city", server.city},
                           {"name", server.name},
                           {"address", server.address},
                           {"serverload", server.serverload},
                           {"openvpn_port_tcp", server.openvpnTcpPort},
                           {"openvpn_port_udp", server.openvpnUdpPort}});
    }
    nlohmann::json categories = nlohmann::json::object();
    // Category "2" is labelled "VPN" and every other one "DNS"; {"2","5"} gives
    // {"2":"VPN","5":"DNS"}.
    for (const auto& category : account.categories) categories[category] = category == "2" ? "VPN" : "DNS";
    nlohmann::json subscriptions = nlohmann::json::object();
    for (const auto& [product, date] : account.subscriptions) subscriptions[product] = date;
    return {{"data",
             {{"login", account.username},
              {"email", account.username},
              {"freeradius_pass", account.vpnPassword},
              {"email_confirmed", account.emailConfirmed},
              {"vpn_servers", servers},
              {"subscriptions", subscriptions},
              {"categories", categories}}}};
}

}  // namespace corvantis::testbed
