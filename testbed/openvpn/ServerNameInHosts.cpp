/*
 * Makes the testbed server's name resolvable by writing a copy of the system hosts file, plus one
 * line mapping serverAddress to serverName, into the caller's folder and bind-mounting it over
 * /etc/hosts. The destructor detaches that mount again. bind refuses outside the sandbox before it
 * writes anything.
 */
#include "testbed/openvpn/ServerNameInHosts.hpp"

#include "platform/foundation/FileSystem.hpp"
#include "testbed/helper/Sandbox.hpp"
#include "testbed/openvpn/OpenVpnTestbed.hpp"

#include <sys/mount.h>

namespace corvantis::testbed {

using platform::foundation::Error;
using platform::foundation::Expected;

namespace {

constexpr const char* systemHosts = "/etc/hosts";

}  // namespace

Expected<std::unique_ptr<ServerNameInHosts>> ServerNameInHosts::bind(const std::filesystem::path& folder) {
    // Outside the sandbox the bind would cover the machine's own hosts file.
    if (!inSandbox()) return Error{EPERM, "the server's name is given to the resolver only inside scripts/sandbox"};
    const auto hosts = folder / "hosts";
    const auto system = platform::foundation::FileSystem::readFile(systemHosts);
    if (auto written = platform::foundation::FileSystem::writeFileAtomically(
            hosts,
            (system ? system.value() : std::string("127.0.0.1 localhost\n")) + OpenVpnTestbed::serverAddress + " " +
                OpenVpnTestbed::serverName + "\n",
            0644);
        !written) {
        return written.error();
    }
    if (::mount(hosts.c_str(), systemHosts, nullptr, MS_BIND, nullptr) != 0) {
        return Error::fromErrno("the server's name cannot be given to the resolver");
    }
    return std::unique_ptr<ServerNameInHosts>(new ServerNameInHosts());
}

// MNT_DETACH takes the mount away even while the file is still open; the result is not checked,
// since a destructor cannot report it.
ServerNameInHosts::~ServerNameInHosts() {
    ::umount2(systemHosts, MNT_DETACH);
}

}  // namespace corvantis::testbed
