// What of a failed sign-in reaches the crash-report service when the backend's reply is broken
// or large: never a secret in any written form, and never a frozen main queue.

#include "app/ApiService.hpp"
#include "app/AppDelegate.hpp"
#include "app/Base64.hpp"
#include "app/CrashReportMasking.hpp"
#include "app/HeldSecrets.hpp"
#include "app/Keychain.hpp"
#include "app/LoginView.hpp"
#include "app/MainWindow.hpp"
#include "app/SecretMembers.hpp"
#include "app/UserSettings.hpp"
#include "fixtures/AllocationMeter.hpp"
#include "fixtures/AppTestEnvironment.hpp"
#include "fixtures/LoopbackBackend.hpp"
#include "platform/crashreporting/EventPayload.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/Application.hpp"
#include "support/Patience.hpp"
#include "testbed/backend/HostileReplies.hpp"

#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

using corvantis::AppDelegate;
using corvantis::MainWindow;
using platform::ui::Alert;
namespace HostileReplies = corvantis::testbed::HostileReplies;
using namespace std::chrono_literals;

namespace {

// Secrets with characters that JSON, URLs and Base64 each write differently.
constexpr const char* vpnPassword = "vpn/s\u00e9cret+1=";
constexpr const char* accessToken = "acc/ess\u00e9+tok=";
constexpr const char* refreshToken = "ref/resh\u00e9+tok=";

corvantis::testbed::BackendConfiguration configuration() {
    auto made = corvantis::testbed::BackendConfiguration::demo();
    made.accounts[0].vpnPassword = vpnPassword;
    return made;
}

// `text` with its HTML character references as a web page writes them: names (the signs an HTML
// attribute needs escaped, and letters of Latin-1), decimal or hex numbers for every character.
enum class References { named, decimal, hex };
std::string htmlReferences(const std::string& text, References style) {
    const std::map<std::string, std::string> names{{"&", "amp"},         {"\"", "quot"},      {"<", "lt"},       {">", "gt"},
                                                   {"\u00e9", "eacute"}, {"\u00fe", "thorn"}, {"\u00ff", "yuml"}};
    std::string written;
    for (std::size_t at = 0; at < text.size();) {
        const auto length = static_cast<unsigned char>(text[at]) < 0x80 ? 1 : 2;  // ASCII and Latin-1 only
        const auto character = text.substr(at, length);
        const unsigned code =
            length == 1 ? static_cast<unsigned char>(character[0]) : (character[0] & 0x1F) << 6 | (character[1] & 0x3F);
        char number[16];
        std::snprintf(number, sizeof number, style == References::hex ? "&#x%X;" : "&#%u;", code);
        const auto named = names.find(character);
        written += style != References::named ? std::string(number)
                   : named != names.end()     ? "&" + named->second + ";"
                                              : character;
        at += length;
    }
    return written;
}

// Every way a report could carry `secret`: as it is, JSON-escaped once and twice (with and
// without \u and "\/"), URL-encoded, in Base64 and as a web page writes it.
std::vector<std::string> writtenForms(const std::string& secret) {
    std::vector<std::string> forms{secret, corvantis::Base64::encode(secret), htmlReferences(secret, References::named)};
    for (const bool ascii : {false, true}) {
        const auto quoted = nlohmann::json(secret).dump(-1, ' ', ascii);
        forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    std::string slashed, encoded;
    for (const char c : forms.back()) slashed += c == '/' ? std::string("\\/") : std::string(1, c);
    for (const unsigned char c : secret) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    forms.push_back(slashed);
    forms.push_back(encoded);
    // Escaped twice, as a reply inside a text of a reply carries it.
    for (const auto& once : {forms[3], forms[4], slashed}) {
        const auto quoted = nlohmann::json(once).dump(-1, ' ', true);
        forms.push_back(quoted.substr(1, quoted.size() - 2));
    }
    return forms;
}

TEST(CrashReportMasking, SecretMembersAreMaskedInTheRawTextWhateverTheyHoldAndNoCutLeavesASecretsStart) {
    const std::vector<std::pair<std::string, std::string>> bodies{
        {R"({"password":"a\"b","x":1})", R"({"password":"********","x":1})"},
        {R"({"pass\u0077ord":"s1"})", R"({"pass\u0077ord":"********"})"},  // a key written with escapes
        {R"({"access_token" : {"v":["s2"]},"n":2})", R"({"access_token" : "********","n":2})"},
        {R"({"refresh_token":"s3)", R"({"refresh_token":"********)"},  // cut short
        {R"({"password":"s4","password":"s5"} and more)", R"({"password":"********","password":"********"} and more)"},
    };
    for (const auto& [body, expected] : bodies) {
        platform::crashreporting::Event event;
        event.message = "refused: s4 s5";
        event.contexts["API request"]["response.data"] = body;
        const auto masked = corvantis::maskCredentials(std::move(event));
        EXPECT_EQ(masked.contexts["API request"]["response.data"], expected) << body;
        if (body.find("s4") != std::string::npos) {
            EXPECT_EQ(masked.message, "refused: ******** ********") << "what a member holds is masked everywhere";
        }
    }

    // A held secret that the report's bound cuts in two loses its start as well.
    corvantis::HeldSecrets::remember("held-secret-value");
    platform::crashreporting::Event event;
    event.message = std::string(corvantis::longestReportedText - 6, 'x') + "held-secret-value";
    const auto masked = corvantis::maskCredentials(std::move(event)).message;
    EXPECT_EQ(masked.find("held-"), std::string::npos);
    EXPECT_TRUE(masked.ends_with("x********\u2026 [cut from 16395 bytes]")) << masked.substr(masked.size() - 40);
}

// A held secret with a blank, "/", "+", "=" and bytes beyond ASCII, 16 bytes long.
constexpr const char* heldSecret = "s3 cr/\u00e9t+=x\u00ff\u00fe";

// Percent-encoding of every byte but letters, digits and those `kept`, in the hex case given.
std::string percentEncoded(std::string_view text, std::string_view kept = "-._~", bool lowerCase = false) {
    std::string encoded;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || kept.find(c) != std::string_view::npos) {
            encoded += c;
            continue;
        }
        char hex[4];
        std::snprintf(hex, sizeof hex, lowerCase ? "%%%02x" : "%%%02X", byte);
        encoded += hex;
    }
    return encoded;
}

std::string base64url(std::string_view text) {
    auto encoded = corvantis::Base64::encode(text);
    std::ranges::replace(encoded, '+', '-');
    std::ranges::replace(encoded, '/', '_');
    return encoded.substr(0, encoded.find('='));
}

// Every character as a JSON "\u" escape, as some encoders write text (`text` needs no other
// escape).
std::string allEscaped(std::string_view text) {
    std::string escaped;
    const auto wide = nlohmann::json(std::string(text)).dump(-1, ' ', true);
    for (std::size_t at = 1; at + 1 < wide.size(); ++at) {
        char hex[8];
        if (wide[at] == '\\') {
            escaped += wide.substr(at, 6);
            at += 5;
        } else {
            std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned char>(wide[at]));
            escaped += hex;
        }
    }
    return escaped;
}

std::string jsonEscaped(const std::string& text) {
    const auto quoted = nlohmann::json(text).dump();
    return quoted.substr(1, quoted.size() - 2);
}

platform::crashreporting::Event inMessage(std::string text) {
    platform::crashreporting::Event event;
    event.message = std::move(text);
    return event;
}

platform::crashreporting::Event inReply(std::string text) {
    platform::crashreporting::Event event;
    event.contexts["API request"]["response.data"] = std::move(text);
    return event;
}

// An event in which a secret stands in some form, and the texts that show it.
struct Shape {
    std::string name;
    platform::crashreporting::Event event;
    std::vector<std::string> leaks;  // none of these may reach the service
};

// Each event masked and sent carries none of its leaks nor of `secrets`, as they stand or
// JSON-escaped, and shows that it masked something.
void expectNoLeaks(std::vector<Shape> shapes, const std::vector<std::string>& secrets) {
    for (auto& [name, event, leaks] : shapes) {
        const auto sent =
            platform::crashreporting::eventPayload(corvantis::maskCredentials(std::move(event)), "id", "test").dump();
        leaks.insert(leaks.end(), secrets.begin(), secrets.end());
        for (const auto& leak : leaks) {
            for (const auto& written : {leak, jsonEscaped(leak)}) {
                EXPECT_EQ(sent.find(written), std::string::npos) << name << ": " << written << " in " << sent.substr(0, 400);
            }
        }
        EXPECT_NE(sent.find("********"), std::string::npos) << name << ": " << sent.substr(0, 400);
    }
}

TEST(CrashReportMasking, NoSecretLeavesInAnyFormAnEncoderWritesNorTheUserNameWithARequestBody) {
    using platform::crashreporting::Event;
    // The user name goes to the environment's own defaults, not to this user's settings file; the
    // environment clears the password again when it goes.
    corvantis::testing::AppTestEnvironment environment;
    corvantis::HeldSecrets::forgetAll();
    corvantis::HeldSecrets::remember(heldSecret);
    corvantis::ApiService::password = "";
    corvantis::UserSettings::setUsername("ann+vpn@x.test");
    const std::string held = heldSecret;
    auto formEncoded = percentEncoded(held, " -._~");
    std::ranges::replace(formEncoded, ' ', '+');
    std::string twentyTimes = held;
    for (int i = 0; i < 20; ++i) twentyTimes = percentEncoded(twentyTimes);
    std::string pad(corvantis::longestReportedText, 'p');
    const auto profile = nlohmann::json{{"profile", nlohmann::json{{"freeradius_pass", "vpn/p\u00e9 \"x\""}}.dump()}}.dump();

    std::vector<Shape> shapes{
        {"percent, lower-case hex", inMessage("u=" + percentEncoded(held, "-._~", true)), {percentEncoded(held, "-._~", true)}},
        {"form, + for a blank", inMessage("p=" + formEncoded), {formEncoded}},
        {"encodeURI, / + = kept",
         inMessage(percentEncoded(held, "-._~/+=;,?:@&$!'()*#")),
         {percentEncoded(held, "-._~/+=;,?:@&$!'()*#")}},
        {"percent-encoded twice", inMessage(percentEncoded(percentEncoded(held))), {percentEncoded(percentEncoded(held))}},
        {"percent-encoded twenty times", inMessage(twentyTimes), {twentyTimes}},
        {"Basic of name:password",
         inMessage("Authorization: Basic " + corvantis::Base64::encode("demo:" + held)),
         {corvantis::Base64::encode("demo:" + held).substr(8, 12)}},
        {"Base64, secret at the second byte of three",
         inMessage(corvantis::Base64::encode("ab:c" + held + ":x")),
         {corvantis::Base64::encode("ab:c" + held + ":x").substr(8, 12)}},
        {"base64url without padding", inMessage("t=" + base64url(held)), {base64url(held)}},
        {"\\u00E9-style escapes",
         inReply(R"({"note":")" + jsonEscaped(held).replace(jsonEscaped(held).find("\u00e9"), 2, "\\u00E9") + "\"}"),
         {"cr/\\u00E9t"}},
        {"all \\uXXXX escapes", inReply(R"({"note":")" + allEscaped(held) + "\"}"), {allEscaped(held)}},
        {"a key in breadcrumbs",
         [&] {
             Event event;
             event.breadcrumbs.push_back({.category = "reply", .data = {{held, 1}, {"n", {{held, 2}}}}});
             return event;
         }(),
         {}},
        {"a key in contexts",
         [&] {
             Event event;
             event.contexts["reply"] = {{held, "value"}};
             return event;
         }(),
         {}},
        {"a token named only beyond the cut",
         inReply("seen unheld-tok-9 " + pad + R"({"access_token":"unheld-tok-9"})"),
         {"unheld-tok-9"}},
        {"a token reply inside the reply's text",
         inReply(R"({"error":"x","data":"{\"access_token\":\"nested-tok-1\",\"refresh_token\":\"nested-tok-2\"}"})"),
         {"nested-tok-1", "nested-tok-2"}},
        {"a profile inside the reply's text, its password escaped twice",
         inReply(nlohmann::json{{"data", profile}}.dump()),
         {"vpn/p", "vpn\\/p", "p\u00e9 ", "\\u00e9 "}},
        {"the user name in the request's context",
         [] {
             Event event;
             event.contexts["API request"] = {{"httpBody", "username=ann%2Bvpn%40x.test&password=********&undefined="},
                                              {"request.httpBody", "name=\"username\"\r\n\r\nann+vpn@x.test\r\n"}};
             return event;
         }(),
         {"ann%2Bvpn%40x.test", "ann+vpn@x.test"}},
    };
    expectNoLeaks(std::move(shapes), {held});

    // A text too knotted to decode within the bound of work goes as a marker with its length;
    // so do all texts of an event that names more secrets than can be sought in them.
    std::string knotted = held;
    for (int i = 0; i < 200; ++i) knotted = percentEncoded(knotted);
    const auto masked = corvantis::maskCredentials(inMessage(knotted)).message;
    EXPECT_EQ(masked, corvantis::uncheckedMarker + std::to_string(knotted.size()) + " bytes]");
    std::string members = "member-0 " + pad;
    for (int i = 0; i < 100000; ++i) members += R"("password":"member-)" + std::to_string(i) + "\",";
    auto many = inReply(members);
    many.message = "seen member-1";
    const auto unchecked = corvantis::maskCredentials(std::move(many));
    EXPECT_EQ(unchecked.message, corvantis::uncheckedMarker + std::string("13 bytes]"));
    const auto contexts = unchecked.contexts.dump();
    EXPECT_NE(contexts.find(corvantis::uncheckedMarker + std::to_string(members.size()) + " bytes]"), std::string::npos);
    EXPECT_EQ(contexts.find("member-"), std::string::npos) << contexts.substr(0, 400);
    corvantis::HeldSecrets::forgetAll();
}

// The account's password as a person may choose it: signs that JSON, URLs and HTML each escape.
constexpr const char* accountPassword = "AcctPw7\"Qz/4\\w+&%x";

// What each line of `encoded` (Base64 of a text with a secret of `size` bytes after `before`
// bytes), wrapped at `columns`, shows of the secret on either side of the break it crosses.
std::vector<std::string> piecesAcrossTheBreak(const std::string& encoded, std::size_t before, std::size_t size,
                                              std::size_t columns) {
    const auto begin = (before + 2) / 3 * 4;  // the first digit that only the secret's bytes decide
    const auto end = (before + size) / 3 * 4;
    const auto lineBreak = (begin / columns + 1) * columns;
    EXPECT_LT(lineBreak + 4, end) << "the secret crosses a line break";
    return {encoded.substr(begin, lineBreak - begin), encoded.substr(lineBreak, end - lineBreak)};
}

std::string wrapped(const std::string& encoded, std::size_t columns, const std::string& lineEnd) {
    std::string lines;
    for (std::size_t at = 0; at < encoded.size(); at += columns) lines += encoded.substr(at, columns) + lineEnd;
    return lines;
}

// `text` as Python writes a bytes value: printable ASCII as it is, any other byte as "\xhh".
std::string pythonBytes(std::string_view text) {
    std::string written;
    for (const char c : text) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(c));
        written += c >= ' ' && c < 0x7F && c != '\\' && c != '\'' ? std::string(1, c) : std::string(escape);
    }
    return written;
}

TEST(CrashReportMasking, NoSecretLeavesInTheFormsWebPagesProxiesAndLibrariesWriteIt) {
    corvantis::testing::AppTestEnvironment environment;
    corvantis::HeldSecrets::forgetAll();
    corvantis::HeldSecrets::remember(heldSecret);
    corvantis::ApiService::password = accountPassword;
    const std::string held = heldSecret;
    const auto named = htmlReferences(held, References::named);
    const auto html5Names = "s3 cr&sol;&eacute;t&plus;&equals;x&yuml;&thorn;";
    const auto page = htmlReferences(accountPassword, References::named);
    // Base64 of a longer text with the secret in it, wrapped as MIME and PEM wrap it.
    const auto acrossALineBreak = [&](std::size_t before, std::size_t columns, const std::string& lineEnd) {
        const auto encoded = corvantis::Base64::encode(std::string(before, 'm') + held + std::string(40, 'n'));
        return Shape{"Base64 wrapped at " + std::to_string(columns), inMessage(wrapped(encoded, columns, lineEnd)),
                     piecesAcrossTheBreak(encoded, before, held.size(), columns)};
    };
    auto tokens = inReply(R"({"accessToken":"unheld-tok-4","token":"unheld-tok-5","id_token":"unheld-tok-6","IdToken":"tok-7"})");
    tokens.message = "refused unheld-tok-4, unheld-tok-5, unheld-tok-6, tok-7, tok-8";
    tokens.contexts["session"] = {{"refreshToken", "tok-8"}};

    std::vector<Shape> shapes{
        {"a sign-in page that echoes the form",
         inReply(R"(<form><input name="username" value="ann"><input name="password" value=")" + page + R"("></form>)"),
         {page}},
        {"named references", inMessage("<p>" + named + "</p>"), {named}},
        {"the HTML5 names of signs", inMessage(html5Names), {html5Names}},
        {"decimal references", inReply(htmlReferences(held, References::decimal)), {htmlReferences(held, References::decimal)}},
        {"hex references", inReply(htmlReferences(held, References::hex)), {htmlReferences(held, References::hex)}},
        acrossALineBreak(51, 76, "\r\n"),
        acrossALineBreak(42, 64, "\n"),
        {"bearer in lower case", inMessage("authorization: bearer unheld.Tok-1 refused"), {"unheld.Tok-1"}},
        {"BEARER in a proxy's echo", inReply(R"({"headers":{"AUTHORIZATION":"BEARER unheld.Tok-2"}})"), {"unheld.Tok-2"}},
        {"Token in a framework's error page", inReply("META: {'HTTP_AUTHORIZATION': 'Token unheld.Tok-3'}"), {"unheld.Tok-3"}},
        {"tokens under members spelled otherwise",
         std::move(tokens),
         {"unheld-tok-4", "unheld-tok-5", "unheld-tok-6", "tok-7", "tok-8"}},
        {"a Python bytes value", inMessage("body=b'" + pythonBytes(held) + "'"), {pythonBytes(held)}},
        {"a Python bytes value in a reply",
         inReply(nlohmann::json{{"detail", "b'" + pythonBytes(held) + "'"}}.dump()),
         {pythonBytes(held)}},
    };
    expectNoLeaks(std::move(shapes), {held, accountPassword});
    corvantis::HeldSecrets::forgetAll();
}

TEST(CrashReportMasking, AReplyBuiltToBeSlowCostsAtMostASmallMultipleOfItsSize) {
    // Escapes by the hundred thousand before a token: each byte is passed over a few times only,
    // however many escapes stand before the text's end.
    for (const std::size_t count : {100'000, 400'000}) {
        const auto reply = HostileReplies::escapesBeforeAToken(count, "tail-tok-9");
        std::set<std::string> found;
        const auto reading = corvantis::SecretMembers::collect(reply, found);
        EXPECT_TRUE(reading.complete && found.contains("tail-tok-9"));
        EXPECT_LE(reading.bytesRead, 8 * reply.size()) << count << " escapes";
    }
    // A reply a few levels deep is read through.
    std::set<std::string> found;
    EXPECT_TRUE(corvantis::SecretMembers::collect(HostileReplies::nestedWithEscapes(3, 1000, "deep-secret-9"), found).complete);
    EXPECT_TRUE(found.contains("deep-secret-9"));

    // One 256 levels deep would cost its size again at every level: it is read while it costs a
    // few times its size, with at most one decoded copy of it held at a time, and its event goes
    // unchecked.
    const auto deep = HostileReplies::nestedWithEscapes(256, 256 * 1024, "deep-secret-9");
    const auto before = corvantis::testing::AllocationMeter::restartPeak();
    const auto reading = corvantis::SecretMembers::collect(deep, found);
    const auto grown = corvantis::testing::AllocationMeter::peak() - before;
    EXPECT_FALSE(reading.complete);
    EXPECT_LE(reading.bytesRead, 32 * deep.size()) << reading.bytesRead;
    EXPECT_LE(grown, deep.size() + deep.size() / 4) << "reading " << deep.size() << " bytes took " << grown;
    auto event = inReply(deep);
    event.message = "seen deep-secret-9";
    const auto masked = corvantis::maskCredentials(std::move(event));
    EXPECT_NE(masked.contexts.dump().find(corvantis::uncheckedMarker + std::to_string(deep.size()) + " bytes]"),
              std::string::npos);
    EXPECT_EQ(masked.message, corvantis::uncheckedMarker + std::string("18 bytes]"));
}

class CrashReportSecretsTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::ui::Application::shared().reset();
        Alert::forgetPendingAlerts();
        ASSERT_TRUE(platform::foundation::FileSystem::createDirectories(temporary));
        delegate->logger = prq::PRQLogger::make("reports", false);
        AppDelegate::setShared(delegate);
    }

    void TearDown() override {
        Alert::forgetPendingAlerts();
        platform::ui::Application::shared().reset();
    }

    void launch() {
        ::testing::internal::CaptureStdout();
        delegate->applicationDidFinishLaunching();
        ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(environment.runMainQueueUntil([] { return MainWindow::shared().loginView != nullptr; }));
    }

    void signInAndFail(const std::string& password = "demo-password") {
        MainWindow::shared().show();
        MainWindow::shared().loginView->txtUsername->setStringValue("");
        MainWindow::shared().loginView->txtPassword->setStringValue("");
        MainWindow::shared().loginView->txtUsername->type("demo@corvantis.test\t" + password + "\r");
        ASSERT_TRUE(environment.runMainQueueUntil([] { return !Alert::pendingAlerts().empty(); }));
        ASSERT_TRUE(Alert::pendingAlerts().front()->answer("OK"));
    }

    // The bodies that arrived at the store endpoint, each checked for every form of every secret:
    // in the body, in each text of it, and in each text of a text that is JSON, at any depth.
    std::vector<std::string> reportsWithoutSecrets(const std::vector<std::string>& secrets) {
        EXPECT_TRUE(environment.reporter->flush(60s));
        std::vector<std::string> bodies;
        for (const auto& request : (*backend).requests()) {
            if (request.path != "/api/9/store/") continue;
            std::vector<std::string> texts;
            addTextsOf(request.body, texts);
            for (const auto& text : texts) {
                for (const auto& secret : secrets) {
                    for (const auto& form : writtenForms(secret)) {
                        EXPECT_EQ(text.find(form), std::string::npos) << form << " in " << text.substr(0, 2000);
                    }
                }
            }
            bodies.push_back(request.body);
        }
        return bodies;
    }

    static void addTextsOf(const std::string& text, std::vector<std::string>& texts) {
        texts.push_back(text);
        const auto parsed = nlohmann::json::parse(text, nullptr, false);
        if (!parsed.is_structured()) return;
        std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& value) {
            if (value.is_string()) addTextsOf(value.get<std::string>(), texts);
            if (value.is_object()) {
                for (const auto& [key, member] : value.items()) {
                    addTextsOf(key, texts);
                    visit(member);
                }
            } else if (value.is_array()) {
                for (const auto& item : value) visit(item);
            }
        };
        visit(parsed);
    }

    corvantis::testing::LoopbackBackend backend{configuration()};
    corvantis::testing::AppTestEnvironment environment;
    std::filesystem::path temporary = environment.folder / "tmp";
    corvantis::testing::ScopedEnvironment tmpdir{"TMPDIR", temporary.string()};
    corvantis::testing::ScopedEnvironment reports{"CORVANTIS_CRASH_DSN",
                                                  "http://k@127.0.0.1:" + std::to_string((*backend).port()) + "/9"};
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
};

// A refused profile, as the backend writes it, around the VPN password's member.
std::string refusedProfile() {
    auto profile = corvantis::testbed::TestBackend::profileOf(configuration().accounts[0]);
    profile.update({{"error", "access_denied"}, {"message", "Account on hold"}});
    return profile.dump();
}

// `body` with the text `member` (a whole member as JSON writes it) replaced by `replacement`.
std::string replacing(std::string body, const std::string& member, const std::string& replacement) {
    const auto at = body.find(member);
    EXPECT_NE(at, std::string::npos) << member;
    return at == std::string::npos ? body : body.replace(at, member.size(), replacement);
}

// JSON as a PHP server writes it: "/" as "\/", all beyond ASCII as \u escapes.
std::string phpJson(const nlohmann::json& value) {
    std::string written;
    for (const char c : value.dump(-1, ' ', true)) written += c == '/' ? std::string("\\/") : std::string(1, c);
    return written;
}

// The refused profile with its "data" written as a text: the VPN password escaped twice.
std::string profileInsideAText() {
    auto profile = nlohmann::json::parse(refusedProfile());
    profile["data"] = phpJson(profile["data"]);
    return phpJson(profile);
}

// A refused token reply with the tokens in a text inside it.
std::string tokensInsideAText() {
    const nlohmann::json tokens{{"access_token", accessToken}, {"refresh_token", refreshToken}, {"token_type", "Bearer"}};
    return phpJson(nlohmann::json{{"error", "invalid_grant"}, {"data", phpJson(tokens)}});
}

TEST_F(CrashReportSecretsTest, NoBrokenOrHidingReplyGetsASecretIntoAReportAlsoOnAStartAfterAnEarlierOne) {
    // An earlier start left the VPN password in the keychain; this run has read nothing yet.
    ASSERT_TRUE(corvantis::Keychain::setPassword(vpnPassword, "com.corvantis.password"));
    corvantis::HeldSecrets::forgetAll();
    launch();

    const auto profile = refusedProfile();
    const auto vpnMember = nlohmann::json{{"freeradius_pass", vpnPassword}}.dump();
    const auto member = vpnMember.substr(1, vpnMember.size() - 2);
    const nlohmann::json tokens{{"access_token", accessToken}, {"refresh_token", refreshToken}, {"token_type", "Bearer"}};
    const auto login = tokens.dump();
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "[";
    std::string zeros = "[0";
    for (int i = 0; i < 200000; ++i) zeros += ",0";
    zeros += "]";

    const std::vector<std::pair<std::string, std::string>> bodies{
        {"/account/api2/me", profile.substr(0, profile.find(member) + member.size() + 3)},  // cut short
        {"/account/api2/me", profile + " trailing"},
        {"/account/api2/me", replacing(profile, member, member + ",\"deep\":" + deep)},  // nesting over the limit
        {"/account/api2/me", replacing(profile, member, member + ",\"pad\":" + zeros)},  // over the memory budget
        {"/account/api2/me", replacing(profile, member, "\"freeradius_pass\":[" + nlohmann::json(vpnPassword).dump() + "]")},
        {"/account/api2/me", replacing(profile, member, member + ",\"freeradius_pass\":null")},  // duplicate key
        {"/account/oauth/token", login.substr(0, login.size() - 12)},                            // cut short
        {"/account/oauth/token", login + "}"},
        {"/account/oauth/token", replacing(login, "\"token_type\":\"Bearer\"", "\"access_token\":null,\"refresh_token\":7")},
        {"/account/api2/me", profileInsideAText()},
        {"/account/oauth/token", tokensInsideAText()},
    };
    for (const auto& [path, body] : bodies) {
        (*backend).enqueueReply(path, {403, "application/json", body});
        signInAndFail();
    }
    const auto sent = reportsWithoutSecrets({vpnPassword, accessToken, refreshToken, "demo-password"});
    EXPECT_EQ(sent.size(), bodies.size()) << "each failed sign-in is reported";
    std::size_t withReply = 0;
    for (const auto& body : sent) withReply += body.find("response.data") != std::string::npos;
    EXPECT_EQ(withReply, sent.size()) << "the reports still carry the replies, masked";
}

TEST_F(CrashReportSecretsTest, RepliesWrittenAsTextsInsideTheReplyGetNoSecretIntoAReportOnAFreshSignIn) {
    corvantis::HeldSecrets::forgetAll();
    launch();
    (*backend).enqueueReply("/account/oauth/token", {400, "application/json", tokensInsideAText()});
    signInAndFail();
    (*backend).enqueueReply("/account/api2/me", {403, "application/json", profileInsideAText()});
    signInAndFail();
    const auto sent = reportsWithoutSecrets({vpnPassword, accessToken, refreshToken, "demo-password", "demo@corvantis.test"});
    EXPECT_EQ(sent.size(), 2u) << "each failed sign-in is reported";
    for (const auto& body : sent) EXPECT_NE(body.find("response.data"), std::string::npos) << "the reply goes, masked";
}

TEST_F(CrashReportSecretsTest, ASignInAnsweredByAPageThatEchoesTheFormGetsNoFormOfThePasswordIntoAReport) {
    corvantis::HeldSecrets::forgetAll();
    launch();
    // A captive portal or a web firewall answers in the service's place, with its own sign-in
    // form filled in again from the fields the application sent.
    (*backend).setFailureMode(corvantis::testbed::TestBackend::FailureMode::formEchoPage);
    signInAndFail(accountPassword);
    const auto sent = reportsWithoutSecrets({accountPassword, "demo@corvantis.test", vpnPassword, accessToken, refreshToken});
    ASSERT_EQ(sent.size(), 1u) << "the failed sign-in is reported";
    EXPECT_NE(sent[0].find("<input name=\\\"password\\\" value=\\\"********"), std::string::npos)
        << "the report carries the page, masked: " << sent[0].substr(0, 2000);
}

TEST_F(CrashReportSecretsTest, ALargeRefusedReplyIsReportedCutWhileTheMainQueueKeepsAnswering) {
    launch();
    // About 31 MiB of servers behind the refusal, which the reader takes in whole.
    std::string servers;
    const std::string server =
        R"({"serverstatus":"1","country":"FR","city":"Paris","name":"fr-par.corvantis.test","address":"10.0.0.1","serverload":"12"},)";
    while (servers.size() < (31u << 20)) servers += server;
    servers.pop_back();
    const auto body = replacing(refusedProfile(), "\"vpn_servers\":[", "\"vpn_servers\":[" + servers + ",");
    (*backend).enqueueReply("/account/api2/me", {403, "application/json", body});

    // The masking asks the main queue for an answer and waits for it before it goes on: it gets
    // one only when it runs beside the main queue. Run on the main queue, it would wait for
    // itself until its bound and then go on without one. (How long the queue stays deaf is a
    // figure of bench/compare_report_masking.)
    struct Maskings {
        std::mutex mutex;
        std::condition_variable answered;
        std::vector<bool> answeredBeforeTheirEnd;  // one per masking that ended
    };
    const auto maskings = std::make_shared<Maskings>();
    auto& mainQueue = environment.time.mainQueue();
    environment.reporter->wrapBeforeSend([&mainQueue, maskings](auto mask) {
        return [&mainQueue, maskings, mask](platform::crashreporting::Event event) {
            const auto answer = std::make_shared<bool>(false);
            mainQueue.async([maskings, answer] {
                std::lock_guard lock(maskings->mutex);
                *answer = true;
                maskings->answered.notify_all();
            });
            std::unique_lock lock(maskings->mutex);
            const bool answered = maskings->answered.wait_for(lock, corvantis::testing::patience(30s), [&] { return *answer; });
            lock.unlock();
            auto masked = mask(std::move(event));
            lock.lock();
            maskings->answeredBeforeTheirEnd.push_back(answered);
            return masked;
        };
    });
    signInAndFail();
    // The report is masked and sent while the main queue goes on.
    ASSERT_TRUE(mainQueue.runUntil([&] { return !(*backend).crashEvents().empty(); }, corvantis::testing::patience(60s),
                                   platform::dispatch::MainQueue::recheckInterval));
    {
        std::lock_guard lock(maskings->mutex);
        EXPECT_EQ(maskings->answeredBeforeTheirEnd, std::vector<bool>{true})
            << "the main queue did not answer while the report was masked";
    }

    const auto sent = reportsWithoutSecrets({vpnPassword});
    ASSERT_EQ(sent.size(), 1u);
    const auto event = nlohmann::json::parse(sent[0]);
    const auto data = event["contexts"]["API request"]["response.data"].get<std::string>();
    EXPECT_LE(data.size(), corvantis::longestReportedText + 40);
    EXPECT_TRUE(data.ends_with(" bytes]")) << data.substr(data.size() - 60);
}

}  // namespace
