/*
 * Starts an OpenVPN tunnel through a privileged helper. connectUsingServerAddress first has root
 * prepare the bundled program and tunnel driver, then picks the transport and port from the saved
 * setting and the matching city, and then fetches the backend's profiles. In that asynchronous
 * reply it fills the profile's placeholders, checks the result with refusalOf and hands it to a
 * new object's saveConfigAndStart. That method writes the profile into the folder from
 * configurationPath and asks the helper to run openvpn. The helper client and the city list are
 * read from the shared AppDelegate each time they are needed.
 */
#include "app/OpenVPNConnection.hpp"

#include "HelperService/CorvantisHelperController/CorvantisHelperController.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnArgument.hpp"
#include "HelperService/CorvantisHelperInterface/OpenVpnProfileParser.hpp"
#include "HelperService/CorvantisHelperInterface/RootCommand.hpp"
#include "app/ApiService.hpp"
#include "app/AppDelegate.hpp"
#include "app/OpenVPNFallbackProfile.hpp"
#include "app/UserSettings.hpp"
#include "platform/Services.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Base64.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/TemporaryDirectory.hpp"
#include "platform/foundation/UnicodeNormalization.hpp"
#include "platform/foundation/Utf8.hpp"

namespace corvantis {

namespace {

using platform::foundation::consoleLog;

constexpr const char* configurationName = "config.ovpn";

// Formats the service clock's wall time as year-month-day and 24-hour time; logTime appends it to
// its message.
std::string now() {
    return platform::foundation::DateFormatter("yyyy-MM-dd HH:mm:ss").string(platform::Services::current().wallNow());
}

void logTime(const std::string& what) {
    consoleLog(what + now());
}

// Returns null when there is no app delegate or it holds no helper. Each caller then sends
// nothing, and saveConfigAndStart answers not connected.
std::shared_ptr<CorvantisHelperController> helperClient() {
    const auto delegate = AppDelegate::shared();
    return delegate ? delegate->helper : nullptr;
}

std::filesystem::path resourcePath() {
    return platform::foundation::Bundle::main()->resourcePath();
}

void replaceAll(std::string& text, std::string_view mark, std::string_view value) {
    // The next search starts after the inserted value, so a value that contains the mark is not
    // replaced again and the loop ends. For example, "[port]" becomes "443" and searching resumes
    // three bytes past that spot.
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark, at + value.size())) {
        text.replace(at, mark.size(), value);
    }
}

// The port of the first city whose domain holds the server address (ignoring case and
// diacritics), for the chosen transport; none when no city matches or that city names none.
std::optional<std::string> cityPort(const std::string& serverAddress, OpenVPNPort transport) {
    const auto delegate = AppDelegate::shared();
    if (!delegate || !delegate->allCities) return std::nullopt;
    const auto wanted = platform::foundation::foldedForSearch(serverAddress);
    for (const auto& city : *delegate->allCities) {
        // A city matches when its folded domain contains the folded address. Cities without a
        // domain are skipped. The first match decides even when it names no port for this
        // transport, so no later city is tried.
        if (!city->domain || platform::foundation::foldedForSearch(*city->domain).find(wanted) == std::string::npos) continue;
        return transport == OpenVPNPort::TCP ? city->openvpnTcpPort : city->openvpnUdpPort;
    }
    return std::nullopt;
}

// The profile text from Base64: the backend's when it decodes to UTF-8 text, else the
// fallback's.
std::string profileText(const std::optional<std::string>& base64) {
    if (base64) {
        auto decoded = platform::foundation::Base64::decodeIgnoringUnknownCharacters(*base64);
        // Decoded bytes that are not valid UTF-8 are not used; the fallback is taken instead, just
        // as when the backend sent nothing.
        if (decoded && platform::foundation::isValidUtf8(*decoded)) return std::move(*decoded);
        consoleLog("The backend's OpenVPN configuration is not Base64 of a text; using the built-in one");
    }
    // If the fallback cannot be decoded, the profile is empty, and it still goes through
    // refusalOf.
    return platform::foundation::Base64::decodeIgnoringUnknownCharacters(openVpnFallbackProfile()).value_or("");
}

// Why the profile must not be written, if it must not: a server address, port or transport that
// is not of its kind, or a profile the helper would refuse. The backend's text is the profile's
// bulk, so it is read exactly as the helper reads it before anything reaches the helper.
std::optional<std::string> refusalOf(const std::string& address, const std::string& port, const std::string& proto,
                                     const std::string& config) {
    using helper::OpenVpnArgument;
    // The checks run in this order and the first failure's message is returned. The profile is
    // parsed last.
    if (!OpenVpnArgument::host().canonical(address)) return "the server's address is not a host name or IPv4 address";
    if (!OpenVpnArgument::port().canonical(port)) return "the server's port is not a port";
    if (!OpenVpnArgument::transport().canonical(proto)) return "the transport is not a client transport";
    if (auto parsed = helper::OpenVpnProfileParser::parse(config); !parsed) return parsed.error().message;
    return std::nullopt;
}

}  // namespace

int OpenVPNConnection::initialize() {
    const auto helper = helperClient();
    if (!helper) return 0;
    const auto resources = resourcePath();
    const auto openvpnPath = resources / "openvpn";
    const auto kexts = resources / "Kexts";
    // Each command is sent as its command line with an empty reply handler, so no outcome is
    // awaited or checked; the four go out in the order written.
    const auto send = [&](const helper::RootCommand& command) { helper->runCommand(helper::commandLine(command), {}); };
    send(helper::OwnTunnelDrivers{kexts});
    send(helper::OwnOpenVpnProgram{openvpnPath});
    send(helper::MakeOpenVpnExecutable{openvpnPath});
    send(helper::LoadTunnelDriver{kexts / "tun-notarized.kext"});
    return 0;
}

void OpenVPNConnection::connectUsingServerAddress(const std::optional<std::string>& serverAddress,
                                                  const std::optional<std::string>& username,
                                                  const std::optional<std::string>& password,
                                                  std::function<void(OpenVpnStartAnswer)> reply) {
    logTime("OpenVPN Connection: ");
    initialize();
    logTime("OpenVPN Connection: ");
    const auto transport = UserSettings::savedOpenVPNPort();
    const std::string proto = transport == OpenVPNPort::TCP ? "tcp" : "udp";
    // These are the defaults per transport, used unless a matching city names its own port.
    std::string port = transport == OpenVPNPort::TCP ? "443" : "1194";
    const std::string address = serverAddress.value_or("");
    const auto ownPort = cityPort(address, transport);
    logTime("OpenVPN Connection: ");
    if (ownPort) port = *ownPort;

    // Everything the reply needs is captured by value, and `this` is not, because the fetch
    // answers after this call has returned.
    ApiService::getOpenVpnConfigs([username, password, reply = std::move(reply), transport, proto, port, address](
                                      bool success, const std::string&, const std::optional<std::string>& tcpConfig,
                                      const std::optional<std::string>& udpConfig) {
        logTime("getOpenVpnConfigsWithResult response: ");
        const auto& chosen = transport == OpenVPNPort::TCP ? tcpConfig : udpConfig;
        // A failed fetch passes no profile, so profileText falls back to the built-in one.
        auto config = profileText(success ? chosen : std::nullopt);
        replaceAll(config, "[port]", port);
        replaceAll(config, "[proto]", proto);
        replaceAll(config, "[hostname]", address);
        // The up and down script lines are added after the placeholders are filled, so refusalOf
        // parses them too.
        config += "\nup up.sh\ndown down.sh";
        if (const auto refusal = refusalOf(address, port, proto, config)) {
            consoleLog("The OpenVPN configuration is refused: " + *refusal);
            // A default answer is the not-connected reply, and no profile is written.
            if (reply) reply(OpenVpnStartAnswer{});
            return;
        }
        // OpenVPNConnection holds no fields, so a new temporary object does the same work as the
        // original.
        OpenVPNConnection().saveConfigAndStart(config, username, password, [reply](OpenVpnStartAnswer answer) {
            logTime("saveConfigAndStart response: ");
            if (reply) reply(std::move(answer));
        });
    });
}

void OpenVPNConnection::saveConfigAndStart(const std::string& config, const std::optional<std::string>& username,
                                           const std::optional<std::string>& password,
                                           std::function<void(OpenVpnStartAnswer)> reply) {
    // Nothing started: the answer is a failure, later on the main queue like the helper's.
    const auto notStarted = [&reply] {
        platform::dispatch::DispatchQueue::main()->async([reply = std::move(reply)] {
            if (reply) reply(OpenVpnStartAnswer{});
        });
    };
    const auto path = configurationPath();
    if (!path) return notStarted();
    // A failed write is logged with its cause and nothing is started.
    if (auto written = platform::foundation::FileSystem::writeFileAtomically(*path, config, 0600); !written) {
        consoleLog("The OpenVPN configuration could not be written: " + written.error().message);
        return notStarted();
    }
    const auto helper = helperClient();
    if (!helper) return notStarted();
    const auto resources = resourcePath();
    // The helper gets the program and profile paths, the credentials and the resources folder, and
    // it answers `reply` itself.
    helper->runOpenVPN((resources / "openvpn").string(), path->string(), username, password, resources.string(),
                       std::move(reply));
}

std::optional<std::filesystem::path> OpenVPNConnection::configurationPath() {
    const auto temporary = platform::foundation::privateTemporaryDirectory();
    // Every failure here is logged and returns no path, which saveConfigAndStart turns into a
    // not-connected answer.
    if (!temporary) {
        consoleLog("No private folder for the OpenVPN configuration: " + temporary.error().message);
        return std::nullopt;
    }
    const auto folder = temporary.value() / "OpenVPN";
    // The helper reads the profile only from a folder closed to everyone but its owner.
    if (auto made = platform::foundation::FileSystem::createDirectories(folder, 0700); !made) {
        consoleLog("No private folder for the OpenVPN configuration: " + made.error().message);
        return std::nullopt;
    }
    std::error_code error;
    // Sets the folder to owner-only (0700) outright, replacing whatever mode it had, whether or
    // not it was just created.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    if (error) {
        consoleLog("The OpenVPN configuration's folder cannot be made private: " + error.message());
        return std::nullopt;
    }
    return folder / configurationName;
}

}  // namespace corvantis
