// The OpenVPN set-up: transport and port, the profile from the backend or the built-in one, the
// file it writes and what it asks of the helper.

#include "HelperService/CorvantisHelperController/CorvantisHelperController.hpp"
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnProfileParser.hpp"
#include "app/ApiService.hpp"
#include "app/AppDelegate.hpp"
#include "app/OpenVPNConnection.hpp"
#include "app/UserSettings.hpp"
#include "fixtures/AppTestEnvironment.hpp"
#include "fixtures/LoopbackBackend.hpp"
#include "platform/foundation/Base64.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "support/ScopedEnvironment.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using corvantis::ApiService;
using corvantis::City;
using corvantis::OpenVPNConnection;
using corvantis::OpenVPNPort;
using corvantis::UserSettings;
using corvantis::helper::HelperSelector;

namespace {

// A backend profile in the application's form: CRLF lines, no end after the last.
const std::string backendProfile = "client\r\nproto [proto]\r\nremote [hostname] [port]\r\nverb 3";

// Returns a file's permission bits, or 0 when `stat` fails, so a missing file never matches a mode
// like 0600.
mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A city with only a domain and its OpenVPN ports set.
std::shared_ptr<City> city(const std::string& domain, const std::string& tcpPort, const std::string& udpPort) {
    auto made = std::make_shared<City>();
    made->domain = domain;
    made->openvpnTcpPort = tcpPort;
    made->openvpnUdpPort = udpPort;
    return made;
}

// The delegate gets a helper controller and one known city (TCP 8443, UDP 1195) and is made
// shared, because the connection looks both up through it.
class OpenVPNConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        delegate->helper = std::make_shared<corvantis::CorvantisHelperController>();
        delegate->allCities = std::vector{city("nl-ams.corvantis.test", "8443", "1195")};
        corvantis::AppDelegate::setShared(delegate);
    }

    // Stores the profiles base64-encoded, the form in which the API service keeps the backend's
    // copies.
    void cacheBackendProfiles(const std::string& tcp, const std::string& udp) {
        ApiService::savedTcpConfig = platform::foundation::Base64::encode(tcp);
        ApiService::savedUdpConfig = platform::foundation::Base64::encode(udp);
    }

    // Connects and returns the runOpenVPN call the helper received.
    corvantis::helper::HelperCall connect(const std::string& server,
                                          std::function<void(corvantis::OpenVpnStartAnswer)> reply = {}) {
        // The connection is a temporary object, so it has to leave its work queued for the main
        // queue to run.
        OpenVPNConnection().connectUsingServerAddress(server, "user@corvantis.test", "vpn-pass", std::move(reply));
        EXPECT_TRUE(environment.runMainQueueUntil([&] { return !openVpnCalls().empty(); }));
        const auto calls = openVpnCalls();
        // When no runOpenVPN call arrived, an empty call is returned, so later checks fail instead
        // of reading a missing element.
        return calls.empty() ? corvantis::helper::HelperCall{} : calls.front().call;
    }

    // Only runOpenVPN calls are kept; the runCommand calls that prepare the program are skipped.
    std::vector<corvantis::testing::FakeHelperConnection::Call> openVpnCalls() const {
        std::vector<corvantis::testing::FakeHelperConnection::Call> found;
        for (const auto& call : environment.helper->calls()) {
            if (call.call.selector == HelperSelector::runOpenVPN) found.push_back(call);
        }
        return found;
    }

    // "(none)" stands for a profile file that could not be read.
    std::string written() const {
        const auto content = platform::foundation::FileSystem::readFile(*OpenVPNConnection::configurationPath());
        return content ? content.value() : "(none)";
    }

    corvantis::testing::AppTestEnvironment environment;
    // TMPDIR points at the environment folder, which places the profile in its OpenVPN subfolder.
    corvantis::testing::ScopedEnvironment temporary{"TMPDIR", environment.folder.path().string()};
    std::shared_ptr<corvantis::AppDelegate> delegate = std::make_shared<corvantis::AppDelegate>();
};

TEST_F(OpenVPNConnectionTest, TransportAndPortComeFromTheSettingAndTheMatchingCity) {
    struct Case {
        const char* what;
        OpenVPNPort transport;
        std::string server;
        std::string lines;
    };
    // A server not matching any city falls back to 443 for TCP and 1194 for UDP. "NL-AMS" matches
    // the known city case-insensitively and by part of its domain, so it gets 1195.
    const std::vector<Case> cases{
        {"UDP, the city's own port", OpenVPNPort::UDP, "nl-ams.corvantis.test", "proto udp\r\nremote nl-ams.corvantis.test 1195"},
        {"TCP, the city's own port", OpenVPNPort::TCP, "nl-ams.corvantis.test", "proto tcp\r\nremote nl-ams.corvantis.test 8443"},
        {"TCP, no such city", OpenVPNPort::TCP, "de-fra.corvantis.test", "proto tcp\r\nremote de-fra.corvantis.test 443"},
        {"UDP, no such city", OpenVPNPort::UDP, "de-fra.corvantis.test", "proto udp\r\nremote de-fra.corvantis.test 1194"},
        {"a part of the domain in other case", OpenVPNPort::UDP, "NL-AMS", "proto udp\r\nremote NL-AMS 1195"},
    };
    // The same profile serves both transports, so only the filled placeholders differ between
    // cases.
    cacheBackendProfiles(backendProfile, backendProfile);
    for (const auto& testCase : cases) {
        // Clearing the helper's calls makes `connect` wait for this case's own runOpenVPN call.
        environment.helper->clear();
        UserSettings::setSavedOpenVPNPort(testCase.transport);
        connect(testCase.server);
        // The up and down lines are appended with LF endings after the profile's own CRLF lines,
        // with no line break added before them.
        EXPECT_EQ(written(), "client\r\n" + testCase.lines + "\r\nverb 3\nup up.sh\ndown down.sh") << testCase.what;
    }
}

TEST_F(OpenVPNConnectionTest, TheProfileIsPrivateAndTheHelperRunsTheBundlesOpenvpnOnIt) {
    // The profiles differ by transport, so the written file shows that the TCP one was chosen.
    cacheBackendProfiles("client\nremote [hostname] [port] tcp", "client\nremote [hostname] [port] udp");
    UserSettings::setSavedOpenVPNPort(OpenVPNPort::TCP);
    const auto call = connect("nl-ams.corvantis.test");
    const auto path = *OpenVPNConnection::configurationPath();
    EXPECT_EQ(path, environment.folder.path() / "OpenVPN" / "config.ovpn");
    // The profile file is readable only by its owner (0600), inside a folder only the owner can
    // enter (0700).
    EXPECT_EQ(modeOf(path), 0600u);
    EXPECT_EQ(modeOf(path.parent_path()), 0700u);
    EXPECT_EQ(written(), "client\nremote nl-ams.corvantis.test 8443 tcp\nup up.sh\ndown down.sh");
    const auto resources = platform::foundation::Bundle::main()->resourcePath();
    // The helper is given the bundle's openvpn binary, the profile path, the user name, the
    // password and the resources folder.
    EXPECT_EQ(call.arguments, (nlohmann::json{(resources / "openvpn").string(), path.string(), "user@corvantis.test", "vpn-pass",
                                              resources.string()}));
}

TEST_F(OpenVPNConnectionTest, RootReadiesTheBundlesProgramFirstWithoutWaiting) {
    cacheBackendProfiles(backendProfile, backendProfile);
    connect("nl-ams.corvantis.test");
    const auto resources = platform::foundation::Bundle::main()->resourcePath().string();
    // The commands make root the owner of the kexts and the binary, set its mode, then load the
    // tun kext, in that order.
    const auto commands = environment.helper->commands();
    // The build's resources folder needs no quoting; a path that does is quoted by the helper's rules.
    ASSERT_EQ(commands,
              (std::vector<std::string>{"chown -R root:wheel " + resources + "/Kexts/*",
                                        "chown root:wheel " + resources + "/openvpn", "chmod +x 755 " + resources + "/openvpn",
                                        "/sbin/kextload " + resources + "/Kexts/tun-notarized.kext"}));
    // No runCommand call carries a reply handler, so connecting never waits for these commands.
    for (const auto& call : environment.helper->calls()) {
        if (call.call.selector == HelperSelector::runCommand) {
            EXPECT_FALSE(call.handler) << call.call.text(0);
        }
    }
}

TEST_F(OpenVPNConnectionTest, BackendProfilesWithLineBreaksInTheirBase64DecodeAllTheSame) {
    auto wrapped = platform::foundation::Base64::encode(backendProfile);
    // Inserts CRLF breaks at intervals through the encoded text; the loop bound is rechecked as
    // the string grows.
    for (std::size_t at = 16; at < wrapped.size(); at += 17) wrapped.insert(at, "\r\n");
    ApiService::savedTcpConfig = wrapped;
    ApiService::savedUdpConfig = wrapped;
    connect("nl-ams.corvantis.test");
    // Decoding ignores the breaks, so the file matches the one an unbroken profile gives.
    EXPECT_EQ(written(), "client\r\nproto udp\r\nremote nl-ams.corvantis.test 1195\r\nverb 3\nup up.sh\ndown down.sh");
}

TEST_F(OpenVPNConnectionTest, WhenTheBackendFailsTheBuiltInProfileIsUsed) {
    corvantis::testing::LoopbackBackend backend;
    // In maintenance mode the backend fails the profile fetch, so the built-in profile is used.
    backend->setFailureMode(corvantis::testbed::TestBackend::FailureMode::maintenance);
    UserSettings::setSavedOpenVPNPort(OpenVPNPort::TCP);
    connect("de-fra.corvantis.test");
    const auto profile = written();
    // The built-in profile uses CRLF lines, and the server unknown to any city gets TCP's fallback
    // port 443.
    EXPECT_TRUE(profile.starts_with("client\r\ndev tun\r\nproto tcp\r\n")) << profile;
    EXPECT_NE(profile.find("\r\nremote de-fra.corvantis.test 443\r\n"), std::string::npos);
    for (const char* block : {"<cert>", "<key>", "<tls-auth>", "<ca>"})
        EXPECT_NE(profile.find(block), std::string::npos) << block;
    EXPECT_TRUE(profile.ends_with("</ca>\nup up.sh\ndown down.sh"));
    // No '[' is left, so every placeholder has been filled.
    EXPECT_EQ(profile.find('['), std::string::npos) << "every placeholder is filled";
    // The written profile must pass the helper's own parser, which is the one that runs it.
    const auto parsed = corvantis::helper::OpenVpnProfileParser::parse(profile);
    EXPECT_TRUE(parsed) << "the helper runs it: " << (parsed ? "" : parsed.error().message);
}

TEST_F(OpenVPNConnectionTest, TheHelpersAnswerReachesTheCallerAndTheTunnelGatewayIsKept) {
    cacheBackendProfiles(backendProfile, backendProfile);
    std::vector<bool> replies;
    connect("nl-ams.corvantis.test", [&](corvantis::OpenVpnStartAnswer answer) { replies.push_back(answer.connected); });
    // The runOpenVPN call is the latest call, and it is answered with a status, the OpenVPN output
    // and the tunnel gateway.
    environment.helper->answer(environment.helper->calls().size() - 1,
                               corvantis::helper::HelperWireCodec::encodeTextArrayReply(
                                   std::vector<std::string>{"connected", "OpenVPN output", "10.8.0.1"}));
    environment.runMainQueue();
    // The "connected" status becomes `connected == true` for the caller.
    EXPECT_EQ(replies, std::vector<bool>{true});
    EXPECT_EQ(delegate->openVpnGateway, "10.8.0.1");
}

TEST_F(OpenVPNConnectionTest, AHostileConfigurationOrServerValueIsRefusedBeforeAnythingIsWrittenOrSent) {
    struct Case {
        const char* what;
        std::string profile;
        std::string server;
        std::string udpPort;
    };
    // Each case hides this directive in the profile, the server name or the city's port.
    const std::string hidden = "plugin /tmp/evil.so";
    const std::vector<Case> cases{
        {"a plugin after a block's closing tag",
         "client\r\nremote [hostname] [port]\r\n<ca>\r\n-----BEGIN CERTIFICATE-----\r\nMAMCAQU=\r\n-----END "
         "CERTIFICATE-----\r\n</ca>" +
             hidden,
         "nl-ams.corvantis.test", "1195"},
        {"a plugin in a line that openvpn cuts in two", backendProfile + "\r\n#" + std::string(254 - hidden.size(), 'x') + hidden,
         "nl-ams.corvantis.test", "1195"},
        {"a server name that carries a line", backendProfile, "nl-ams.corvantis.test 1195\n" + hidden, "1195"},
        {"a server name that is no host", backendProfile, "nl-ams.corvantis.test;" + hidden, "1195"},
        {"a city port that carries a line", backendProfile, "nl-ams.corvantis.test", "1195\n" + hidden},
        {"a city port out of range", backendProfile, "nl-ams.corvantis.test", "70000"},
    };
    UserSettings::setSavedOpenVPNPort(OpenVPNPort::UDP);
    for (const auto& testCase : cases) {
        environment.helper->clear();
        // Each case sets its own city, with the UDP port under test, while UDP is the saved
        // transport.
        delegate->allCities = std::vector{city("nl-ams.corvantis.test", "443", testCase.udpPort)};
        cacheBackendProfiles(testCase.profile, testCase.profile);
        // The console's earlier length is noted, so only this case's lines are counted.
        const auto logged = environment.console->messages().size();
        std::vector<bool> replies;
        OpenVPNConnection().connectUsingServerAddress(
            testCase.server, "u", "p", [&](corvantis::OpenVpnStartAnswer answer) { replies.push_back(answer.connected); });
        EXPECT_TRUE(environment.runMainQueueUntil([&] { return !replies.empty(); })) << testCase.what;
        // The refusal still answers the caller, with `connected == false`.
        EXPECT_EQ(replies, std::vector<bool>{false}) << testCase.what;
        EXPECT_TRUE(openVpnCalls().empty()) << testCase.what;
        // Nothing is written and no runOpenVPN call is sent before the refusal.
        EXPECT_EQ(written(), "(none)") << testCase.what;
        auto console = environment.console->messages();
        console.erase(console.begin(), console.begin() + static_cast<std::ptrdiff_t>(logged));
        const auto refusal = [](const std::string& line) { return line.starts_with("The OpenVPN configuration is refused: "); };
        // The refusal is logged exactly once, and no logged line repeats the hidden directive.
        EXPECT_EQ(std::ranges::count_if(console, refusal), 1) << testCase.what;
        for (const auto& line : console) EXPECT_EQ(line.find("evil"), std::string::npos) << testCase.what << ": " << line;
    }
}

TEST_F(OpenVPNConnectionTest, AProfileThatCannotBeWrittenStartsNothingAndSaysSo) {
    cacheBackendProfiles(backendProfile, backendProfile);
    // A file where the private folder should be.
    ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(environment.folder / "OpenVPN", "", 0600));
    std::vector<bool> replies;
    OpenVPNConnection().connectUsingServerAddress(
        "nl-ams.corvantis.test", "u", "p", [&](corvantis::OpenVpnStartAnswer answer) { replies.push_back(answer.connected); });
    // Even a failure is answered later, on the main queue, never during the call itself.
    EXPECT_TRUE(replies.empty()) << "the answer comes later, on the main queue";
    environment.runMainQueue();
    // Once the queue has run, the caller is told that nothing started.
    EXPECT_EQ(replies, std::vector<bool>{false});
    EXPECT_TRUE(openVpnCalls().empty());
}

}  // namespace
