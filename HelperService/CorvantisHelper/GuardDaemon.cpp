#include "HelperService/CorvantisHelper/GuardDaemon.hpp"

#include "HelperService/CorvantisHelper/FileChangeWatch.hpp"
#include "HelperService/CorvantisHelper/NftablesWatch.hpp"
#include "HelperService/CorvantisHelper/RootFiles.hpp"
#include "platform/foundation/FileDescriptor.hpp"
#include "platform/foundation/InputPipe.hpp"
#include "platform/foundation/ProcessRun.hpp"
#include "platform/network/NetlinkSocket.hpp"
#include "platform/network/RouteMonitor.hpp"
#include "platform/network/RoutingSnapshot.hpp"

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <pthread.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/un.h>

namespace corvantis::helper {

namespace {

// systemd's readiness notification (sd_notify's "READY=1"), without linking libsystemd into a
// root daemon for one datagram. Nothing to do when systemd did not ask for it.
void notifyReady(HelperLog& log) {
    const char* socketName = std::getenv("NOTIFY_SOCKET");
    if (socketName == nullptr || *socketName == '\0') return;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::size_t length = std::strlen(socketName);
    if (length >= sizeof address.sun_path) return;
    std::memcpy(address.sun_path, socketName, length);
    if (address.sun_path[0] == '@') address.sun_path[0] = '\0';  // an abstract socket
    const platform::foundation::FileDescriptor socket(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    constexpr char ready[] = "READY=1";
    if (::sendto(socket.get(), ready, sizeof ready - 1, 0, reinterpret_cast<const sockaddr*>(&address),
                 static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + length)) < 0) {
        log.notice(std::string("The guard could not tell systemd it is ready: ") + std::strerror(errno));
    }
}

// The interface the gateway is reached by, unless it is loopback or a tunnel.
std::string physicalLinkTo(const platform::network::RoutingSnapshot& routes, const Ipv4Address& gateway) {
    const auto path = routes.pathTo({ntohl(gateway.networkOrder())});
    if (path.interfaceName == "lo" || path.interfaceName.starts_with("tun")) return {};
    return path.interfaceName;
}

}  // namespace

GuardDaemon::GuardDaemon(std::filesystem::path keyFile, std::filesystem::path nft, GuardInputPaths inputs,
                         std::shared_ptr<platform::foundation::ProcessLauncher> launcher, std::shared_ptr<HelperLog> log)
    : keyFile_(std::move(keyFile)),
      nft_(std::move(nft)),
      inputs_(std::move(inputs)),
      launcher_(std::move(launcher)),
      log_(std::move(log)) {}

bool GuardDaemon::apply() {
    std::lock_guard lock(mutex_);
    const auto state = wantedState();
    if (!state) {
        applied_.reset();
        return holdEverything(state.error().message);
    }
    if (applied_ == state.value()) return true;
    if (!put(GuardRules::text(state.value()))) {
        applied_.reset();
        return holdEverything("its rules could not be put in place");
    }
    applied_ = state.value();
    log_->notice(std::string("The guard ") + (state.value().enforce ? "holds" : "lets through") + " traffic; " +
                 std::to_string(state.value().endpoints.size()) + " server endpoints and " +
                 std::to_string(state.value().dnsServers().size()) +
                 (state.value().tunnelNameServers ? " tunnel" : "") + " name servers allowed");
    return true;
}

bool GuardDaemon::reassert() {
    std::lock_guard lock(mutex_);
    if (script_.empty()) return true;  // nothing put yet: the first apply is still to come
    const auto listed = listedTable();
    if (!inForce_.empty() && listed == inForce_) return true;
    log_->notice("The guard's table was removed or changed by another program: putting it back");
    if (put(script_)) return true;
    applied_.reset();
    return holdEverything("its table could not be put back");
}

platform::foundation::Expected<GuardState> GuardDaemon::wantedState() const {
    // Only a key file that nobody but root can have written decides what root lets through.
    const auto content = RootFiles::readTrustedFile(keyFile_);
    const auto keys = content ? GuardRules::readKeyFile(content.value()) : std::nullopt;
    if (!keys) {
        log_->notice("The guard's key file " + keyFile_.string() + " is missing or damaged: holding everything back");
        // Without a usable key file the guard fails closed.
        return GuardState{true, {}, {}, {}, {}, {}};
    }
    // The physical link matters only to rules that hold traffic back: routes that cannot be read
    // must not cut off a machine whose kill switch is off.
    std::string link;
    if (keys->engaged) {
        auto socket = platform::network::NetlinkSocket::open();
        auto routes = socket ? platform::network::RoutingSnapshot::read(socket.value()) : socket.error();
        if (!routes) return platform::foundation::Error{routes.error().code, "it cannot read the routes: " + routes.error().message};
        link = physicalLinkTo(routes.value(), keys->gateway);
    }
    // Missing while no tunnel was started since the machine came up: no server to let out.
    const auto endpoints = RootFiles::readTrustedFile(inputs_.endpoints);
    return GuardState{keys->engaged,
                      endpoints ? ServerEndpoints::read(endpoints.value()) : std::vector<ServerEndpoint>{},
                      GuardInputs::nameServers(inputs_),
                      link,
                      GuardInputs::dhcpServer(inputs_, link),
                      GuardInputs::tunnelNameServers(inputs_)};
}

namespace {

// The numbers of nft's "# handle N" remarks, sorted.
std::vector<std::string> handlesIn(std::string_view text) {
    std::vector<std::string> handles;
    constexpr std::string_view remark = "# handle ";
    for (auto at = text.find(remark); at != std::string_view::npos; at = text.find(remark, at)) {
        at += remark.size();
        const auto end = text.find_first_not_of("0123456789", at);
        handles.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    }
    std::sort(handles.begin(), handles.end());
    return handles;
}

// The handles of what a script made, as nft echoes it: from the last creation of the table on
// (the first one, when the table was not there, is deleted again in the same transaction).
std::vector<std::string> handlesMadeBy(std::string_view echo) {
    const std::string creation = std::string("add table inet ") + GuardRules::tableName + " ";
    const auto last = echo.rfind(creation);
    if (last == std::string_view::npos || (last != 0 && echo[last - 1] != '\n')) return {};
    std::string made;
    std::istringstream lines{std::string(echo.substr(last))};
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("add ")) made += line + "\n";
    }
    return handlesIn(made);
}

}  // namespace

bool GuardDaemon::put(const std::string& script) {
    script_ = script;
    inForce_.clear();
    // Another program may change the table between its making and its listing: a listing is
    // taken as the guard's own only when it holds exactly the handles of what the script made.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A memory file, not a pipe: the script reaches nft whole whatever its size.
        auto input = platform::foundation::InputPipe::holding(script);
        if (!input) {
            log_->notice("The guard cannot hand nft its rules: " + input.error().message);
            return false;
        }
        const auto ran = platform::foundation::runToEnd(*launcher_, {nft_, {"--echo", "--handle", "-f", "-"}, {}, input.value()});
        if (!ran || !ran.value().exit.succeeded()) {
            log_->notice("nft refused the guard's rules: " + (ran ? ran.value().standardError : ran.error().message));
            return false;
        }
        const auto listed = listedTable();
        const auto made = handlesMadeBy(ran.value().standardOutput);
        // An nft that echoes no handles leaves only the listing itself to go by.
        if (!listed.empty() && (made.empty() || handlesIn(listed) == made)) {
            inForce_ = listed;
            return true;
        }
        log_->notice("The guard's table changed before the guard could check it: putting it again");
    }
    // Left unchecked: the next change to the firewall puts it again.
    return true;
}

bool GuardDaemon::holdEverything(const std::string& reason) {
    log_->notice("The guard holds everything back but loopback: " + reason);
    if (put(GuardRules::holdEverythingText())) return true;
    log_->notice("The guard could not hold anything back: nft took no table from it");
    return false;
}

std::string GuardDaemon::listedTable() const {
    const auto listed =
        platform::foundation::runToEnd(*launcher_, {nft_, {"--handle", "list", "table", "inet", GuardRules::tableName}, {}});
    if (!listed || !listed.value().exit.succeeded()) return {};
    return listed.value().standardOutput;
}

int GuardDaemon::run() {
    // Blocked before the watches' threads start, so that only this thread takes them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    // The watches listen before the first reading of their inputs, so that a change made
    // meanwhile (the helper handing over a tunnel's server as the guard starts) is not missed.
    auto monitor = platform::network::RouteMonitor::start([this] { apply(); });
    if (!monitor) {
        log_->notice("The guard cannot watch the routes: " + monitor.error().message);
        return 1;
    }
    auto files = FileChangeWatch::start(
        {keyFile_, inputs_.endpoints, inputs_.tunnelNameServers, inputs_.resolver, inputs_.resolvedUpstream},
        [this] { apply(); });
    if (!files) {
        log_->notice("The guard cannot watch its files: " + files.error().message);
        return 1;
    }
    auto firewall = NftablesWatch::start([this] { reassert(); });
    if (!firewall) {
        log_->notice("The guard cannot watch the firewall: " + firewall.error().message);
        return 1;
    }
    // Ready means protected: systemd hears of it only once the table stands.
    if (!apply()) return 1;
    notifyReady(*log_);
    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}

}  // namespace corvantis::helper
