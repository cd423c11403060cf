/*
 * Builds a CorvantisHelper for unit tests, with all of its files in a temporary folder. The
 * constructor writes the bundle scripts, the profile and the resolver file, and seeds the fake
 * route table and host names. It then calls rebuild, which tests call again after changing
 * configuration. run feeds one command line to the helper and gathers its replies, and read
 * reports errors as text rather than throwing.
 */
#include "support/HelperFixture.hpp"

#include "platform/foundation/FileSystem.hpp"
#include "support/ProfileShapes.hpp"

#include <stdexcept>
#include <unistd.h>

namespace corvantis::testing {

namespace FileSystem = platform::foundation::FileSystem;

namespace {
void makeFolder(const std::filesystem::path& path, mode_t mode = 0755) {
    if (auto made = FileSystem::createDirectories(path, mode); !made) throw std::runtime_error(made.error().message);
}
}  // namespace

HelperFixture::HelperFixture() {
    makeFolder(bundle);
    makeFolder(home);
    // The profile's folder is 0700 and the profile 0600, so only the test's user can reach it.
    makeFolder(profile.parent_path(), 0700);
    write(bundle / "down.sh", "echo down\n", 0755);
    write(bundle / "com.corvantis.CorvantisGuard.plist", "not what the helper installs\n");
    write(bundle / "corvantis_guard.sh", "#!/bin/sh\nnot what the helper installs\n");
    write(bundle / "up.sh", "#!/bin/sh\necho \"add net 0.0.0.0: gateway $route_vpn_gateway\"\n", 0755);
    // The options end in CRLF while the up and down lines end in plain newlines, so the profile
    // holds both line endings.
    write(profile,
          "client\r\ndev tun\r\nproto udp\r\nremote " + std::string(serverName) + " 1194\r\nauth-user-pass\r\nkeysize 256\r\n" +
              block("ca", pemObject("CERTIFICATE")) + "up up.sh\ndown down.sh",
          0600);
    write(configuration.resolver.etc, "nameserver 192.168.1.1\nnameserver 8.8.8.8\n");
    routes->defaults = {{100, helper::Ipv4Address::parse("192.168.1.1"), "eth0"}};
    // The profile's remote resolves to serverAddress through the fake resolver.
    names->addresses[serverName] = {serverAddress};
    rebuild();
}

platform::Services HelperFixture::servicesWith(std::shared_ptr<FakeProcessLauncher> launcher) {
    platform::Services services;
    services.processLauncherOverride = std::move(launcher);
    return services;
}

// This is called from a member initializer, so it relies on folder and bundle being declared, and
// therefore built, before configuration.
helper::HelperConfiguration HelperFixture::makeConfiguration() const {
    helper::HelperConfiguration made;
    made.bundleResources = bundle;
    made.applicationExecutable = "/opt/corvantis/corvantis-vpn";
    made.resolver = {folder / "resolv.conf", folder / "resolv.conf", folder / "corvantis_resolv.conf",
                     folder / "resolv.before-tunnel", folder / "no-resolved.socket"};
    made.guard = {folder / "etc" / "com.corvantis.Corvantis.conf", folder / "etc" / "corvantis_guard.sh", folder / "systemd",
                  "/usr/local/libexec/corvantis/com.corvantis.CorvantisHelper", folder / "guard.endpoints"};
    made.tools.resolvectl = folder / "no-resolvectl";
    // No L2TP or IKEv2 client: tests bring their own driver, and never start a real charon here.
    made.tools.xl2tpd = folder / "no-xl2tpd";
    made.tools.charon = folder / "no-charon";
    made.runtimeFolder = folder / "run";
    made.systemKeychain = folder / "keychain" / "System.keychain";
    made.networkPreferences = folder / "preferences" / "preferences.json";
    return made;
}

void HelperFixture::rebuild() {
    // The lambda captures copies of the shared pointer and the path, not this. It records each uid
    // under the shared mutex, then answers with the home folder and the test's effective group.
    auto asked = accountsAsked;
    auto homeFolder = home;
    helper = std::make_shared<helper::CorvantisHelper>(helper::CorvantisHelper::Dependencies{
        configuration, log,
        [asked, homeFolder](uid_t uid) -> platform::foundation::Expected<helper::UserAccount> {
            std::lock_guard lock(asked->mutex);
            asked->uids.push_back(uid);
            return helper::UserAccount{homeFolder, ::getegid()};
        },
        l2tpDriver, networkFaults, keychainFaults, std::nullopt, routes, names});
}

std::vector<std::optional<std::string>> HelperFixture::run(const std::string& line) {
    std::vector<std::optional<std::string>> replies;
    std::mutex mutex;
    // Replies are appended under a local mutex, in the order the callback delivers them.
    helper->runCommand(line, [&](std::optional<std::string> text) {
        std::lock_guard lock(mutex);
        replies.push_back(std::move(text));
    });
    return replies;
}

void HelperFixture::write(const std::filesystem::path& path, const std::string& content, mode_t mode) const {
    makeFolder(path.parent_path());
    if (!FileSystem::writeFileAtomically(path, content, mode)) throw std::runtime_error("cannot write " + path.string());
}

void HelperFixture::nameTheServerLocalhost() const {
    auto text = read(profile);
    // The profile must still contain serverName: if find returns npos, replace throws
    // std::out_of_range.
    text.replace(text.find(serverName), std::string_view(serverName).size(), "localhost");
    write(profile, text, 0600);
}

std::string HelperFixture::read(const std::filesystem::path& path) const {
    auto content = FileSystem::readFile(path);
    // A failed read returns its error message in angle brackets instead of throwing, so an
    // assertion on the content shows the reason.
    return content ? content.value() : "<" + content.error().message + ">";
}

}  // namespace corvantis::testing
