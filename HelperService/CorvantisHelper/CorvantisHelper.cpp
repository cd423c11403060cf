/*
 * Builds the helper's one shared object from a set of optional dependencies, putting a system
 * default in place of each one left empty, and passes each incoming message and protocol call to
 * the part that handles it: the command layer, the OpenVPN runner, the L2TP service, the IKEv2
 * tunnel, the resolver backup or the password items. The guard endpoints, tunnel network, route
 * table and server routes are made once and shared by the command layer and the OpenVPN runner.
 * The shared instance takes whatever `prepareSharedTool` stored, so that call has to come first.
 * Calls that need to know who is asking get the credentials of the connection on the current
 * thread.
 */
#include "HelperService/CorvantisHelper/CorvantisHelper.hpp"

#include "HelperService/CorvantisHelper/CharonL2TPIpsec.hpp"
#include "HelperService/CorvantisHelper/DaemonHelperLog.hpp"
#include "HelperService/CorvantisHelper/KernelEsp.hpp"
#include "HelperService/CorvantisHelper/L2TPIPsecDriver.hpp"
#include "HelperService/CorvantisHelper/NetlinkRouteTable.hpp"
#include "HelperService/CorvantisHelper/RunFolder.hpp"
#include "HelperService/CorvantisHelper/SystemHostNameResolver.hpp"
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "platform/Services.hpp"
#include "platform/dispatch/Once.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <unistd.h>

namespace corvantis::helper {

namespace {

// A function-local static slot that keeps what `prepareSharedTool` was given until the first
// `GetCorvantisHelperTool` moves it out.
std::optional<CorvantisHelper::Dependencies>& preparedDependencies() {
    static std::optional<CorvantisHelper::Dependencies> dependencies;
    return dependencies;
}

IKEv2Tunnel::Options ikev2Options(const HelperConfiguration& configuration, std::optional<bool> kernelEsp) {
    IKEv2Tunnel::Options options;
    options.charon.program = configuration.tools.charon;
    options.charon.resolverFile = configuration.resolver.etc;
    // An explicit `kernelEsp` wins over asking the kernel. For example, with `kernelEsp` empty on
    // a kernel where `KernelEsp::available()` is false, `userSpaceEsp` becomes true.
    options.charon.userSpaceEsp = !(kernelEsp ? *kernelEsp : KernelEsp::available());
    options.runtimeFolder = configuration.runtimeFolder;
    options.authorities = configuration.ikev2Authorities;
    return options;
}

// The L2TP/IPsec client made of strongSwan, xl2tpd and pppd when all three are installed;
// otherwise none, and L2TP starts are refused as before.
std::shared_ptr<platform::network::ConnectionDriver> installedL2TPDriver(const HelperConfiguration& configuration,
                                                                         std::shared_ptr<HelperLog> log,
                                                                         std::optional<bool> kernelEsp) {
    // If any one of charon, xl2tpd or pppd fails the `access` execute check, the whole driver is
    // dropped and null is returned.
    const auto& tools = configuration.tools;
    for (const auto* program : {&tools.charon, &tools.xl2tpd, &tools.pppd}) {
        if (::access(program->c_str(), X_OK) != 0) return nullptr;
    }
    auto launcher = platform::Services::current().processLauncher();
    CharonL2TPIpsec::Options ipsec;
    // Only the charon part of the IKEv2 options is reused, so L2TP's IPsec runs the same charon
    // program, resolver file and ESP choice as IKEv2.
    ipsec.charon = ikev2Options(configuration, kernelEsp).charon;
    // charon's own ESP has no transport mode: the SA is a host-to-host tunnel instead.
    ipsec.charon.allowPeerTrafficSelectors = ipsec.charon.userSpaceEsp;
    ipsec.runtimeFolder = configuration.runtimeFolder;
    L2TPIPsecDriver::Platform platform;
    platform.runtimeFolder = configuration.runtimeFolder;
    platform.xl2tpd = tools.xl2tpd;
    platform.systemKeychain = configuration.systemKeychain;
    platform.launcher = launcher;
    // The driver and its IPsec part share one launcher and one log.
    platform.ipsec = std::make_shared<CharonL2TPIpsec>(std::move(ipsec), launcher, log);
    platform.log = log;
    return std::make_shared<L2TPIPsecDriver>(std::move(platform));
}

}  // namespace

// Members are built in the order the header declares them, and several initializers here read
// members built before them. `configuration_` and `log_` feed nearly all of them, and `routes_`
// must exist before `serverRoutes_` and `commandLayer_`. Reordering the header's fields would hand
// these initializers objects that are not yet built. Each launcher is taken from
// `platform::Services::current()` at the time of construction.
CorvantisHelper::CorvantisHelper(Dependencies dependencies)
    : configuration_(std::move(dependencies.configuration)),
      log_(dependencies.log ? std::move(dependencies.log) : std::make_shared<DaemonHelperLog>()),
      commandLines_(configuration_.bundleResources),
      guardEndpoints_(std::make_shared<GuardEndpointsFile>(configuration_.guard.endpoints, log_)),
      tunnelNetwork_(std::make_shared<TunnelNetwork>(configuration_, platform::Services::current().processLauncher(), log_)),
      routes_(dependencies.routes ? std::move(dependencies.routes) : std::make_shared<NetlinkRouteTable>()),
      serverRoutes_(std::make_shared<ServerRoutes>(routes_, log_)),
      commandLayer_(configuration_, platform::Services::current().processLauncher(), log_,
                    dependencies.accounts ? std::move(dependencies.accounts) : AccountLookup(lookUpAccount), routes_,
                    serverRoutes_, guardEndpoints_, tunnelNetwork_),
      resolverBackup_(configuration_.resolver, log_),
      openVpn_(configuration_, platform::Services::current().processLauncher(), log_,
               {guardEndpoints_, tunnelNetwork_, serverRoutes_,
                // As many lookups at once as runs.
                dependencies.names ? std::move(dependencies.names)
                                   : std::make_shared<SystemHostNameResolver>(OpenVpnRunner::maximumRuns)}),
      l2tp_(std::make_shared<L2TPService>(
          L2TPService::Platform{configuration_.networkPreferences,
                                dependencies.l2tpDriver ? std::move(dependencies.l2tpDriver)
                                                        : installedL2TPDriver(configuration_, log_, dependencies.kernelEsp),
                                std::move(dependencies.networkFaults)},
          std::make_shared<VPNKeychain>(configuration_.systemKeychain, log_, std::move(dependencies.keychainFaults)), log_)),
      // Beside the system keychain, in the same root-only folder.
      passwordItems_(configuration_.systemKeychain.parent_path() / (std::string(HelperPasswordItems::service) + ".keychain")),
      ikev2_(ikev2Options(configuration_, dependencies.kernelEsp), platform::Services::current().processLauncher(), log_) {}

// The static `once` makes the instance a single time; every later call returns that same pointer.
// Dependencies prepared after the first call are never used.
std::shared_ptr<CorvantisHelper> CorvantisHelper::GetCorvantisHelperTool() {
    static platform::dispatch::Once once;
    static std::shared_ptr<CorvantisHelper> tool;
    once.perform([] {
        auto& prepared = preparedDependencies();
        // With nothing prepared, a default `Dependencies` is used, so every optional part falls
        // back to its system default.
        tool = std::make_shared<CorvantisHelper>(prepared ? std::move(*prepared) : Dependencies{});
    });
    return tool;
}

void CorvantisHelper::prepareSharedTool(Dependencies dependencies) {
    // A second call made before the first `GetCorvantisHelperTool` replaces what the first call
    // stored.
    preparedDependencies() = std::move(dependencies);
}

bool CorvantisHelper::shouldAcceptNewConnection(const platform::xpc::PeerCredentials& peer) {
    // A refused peer writes nothing here: the listener sums refusals up, so that a user who
    // connects in a loop cannot flood the log.
    if (!configuration_.allows(peer.uid)) return false;
    log_->notice("new incoming connection");
    return true;
}

void CorvantisHelper::didReceiveMessage(const std::shared_ptr<platform::xpc::XpcPeerConnection>& connection,
                                        nlohmann::json message) {
    auto call = HelperWireCodec::decodeCall(message);
    // A message that cannot be decoded gets no reply at all; only the peer's uid and the decoding
    // error are logged.
    if (!call) {
        log_->notice("Refused a request from uid " + std::to_string(connection->peer().uid) + ": " + call.error().message);
        return;
    }
    // The reply callback holds a copy of `connection`, which keeps the connection object alive
    // until the reply is sent, even when a handler replies later.
    HelperWireCodec::deliver(call.value(), *this, [connection](const nlohmann::json& reply) { connection->sendReply(reply); });
}

platform::xpc::PeerCredentials CorvantisHelper::caller() {
    // Answers the peer of the connection handling the current thread. With no connection, the call
    // came from inside the helper and gets the helper's own pid, euid and egid.
    if (const auto connection = platform::xpc::XpcPeerConnection::current()) return connection->peer();
    // A call made inside the helper itself.
    return {::getpid(), ::geteuid(), ::getegid()};
}

void CorvantisHelper::listenerDidReport(const std::string& problem) {
    log_->notice(problem);
}

void CorvantisHelper::runCommand(const std::string& command, TextReply reply) {
    // `replies` wraps the reply, and `finish()` is reached on both the refused path and the
    // performed path.
    CommandReply replies(std::move(reply));
    const auto matched = commandLines_.match(command);
    if (const auto* refusal = std::get_if<CommandRefusal>(&matched)) {
        // The line itself stays out of the log: it may carry whatever its sender put in it.
        log_->notice("Refused a command from uid " + std::to_string(caller().uid) + ": " + refusal->summary);
    } else {
        // The uid passed here is that of the connection on the current thread, not taken from the
        // command text.
        commandLayer_.perform(std::get<RootCommand>(matched), caller().uid, replies);
    }
    replies.finish();
}

void CorvantisHelper::runOpenVPN(const std::string& path, const std::string& config, const std::optional<std::string>& userName,
                                 const std::optional<std::string>& password, const std::string& workingDirectory,
                                 TextArrayReply reply) {
    // The caller's credentials go to the runner along with the request.
    openVpn_.runOpenVPN(path, config, userName, password, workingDirectory, caller(), std::move(reply));
}

void CorvantisHelper::connectToL2TPServerWithAddress(const std::optional<std::string>& address,
                                                     const std::optional<std::string>& username,
                                                     const std::optional<std::string>& password,
                                                     const std::optional<std::string>& sharedSecret, CodeReply reply) {
    l2tp_->connectToL2TPServerWithAddress(address, username, password, sharedSecret, std::move(reply));
}

bool CorvantisHelper::connect() {
    return l2tp_->connect();
}

// Ends all three kinds of tunnel in turn: OpenVPN, then L2TP, then IKEv2.
void CorvantisHelper::disconnect() {
    killOpenVPN();
    l2tp_->disconnect();
    ikev2_.disconnect();
}

void CorvantisHelper::connectToIKEv2Server(const IKEv2TunnelSettings& settings, const std::string& password, CodeReply reply) {
    const auto result = ikev2_.connect(settings, password);
    // `reply` may be empty; the connect result is still computed, but nothing is sent. The
    // result's enum value is sent as a plain int.
    if (reply) reply(static_cast<int>(result));
}

void CorvantisHelper::disconnectIKEv2() {
    ikev2_.disconnect();
}

void CorvantisHelper::killOpenVPN() {
    openVpn_.killOpenVPN();
}

// Unlike `disconnect`, L2TP is ended through `endConnection`. The result reflects only whether the
// OpenVPN runs ended within `limit`.
bool CorvantisHelper::endTunnels(std::chrono::milliseconds limit) {
    l2tp_->endConnection();
    ikev2_.disconnect();
    killOpenVPN();
    return openVpn_.waitUntilAllEnded(limit);
}

void CorvantisHelper::sweepTunnelLeftovers() {
    // The helper alone writes its runtime folder: a run folder found there now was left by a
    // helper that was killed during that run. Its openvpn, should it still run, is ended first:
    // the tunnel's settings are put back next, and must not be taken from a tunnel still up.
    const auto& runtimeFolder = configuration_.runtimeFolder;
    // A failed sweep is only logged; the network sweep and the guard clearing below still run.
    // Nothing is logged when the sweep found nothing.
    if (auto swept = RunFolder::sweep(runtimeFolder); !swept) {
        log_->notice(swept.error().message);
    } else if (swept.value().folders > 0 || swept.value().processes > 0) {
        log_->notice("Ended " + std::to_string(swept.value().processes) + " process(es) and removed " +
                     std::to_string(swept.value().folders) + " run folder(s) that an earlier helper left in " +
                     runtimeFolder.string());
    }
    tunnelNetwork_->sweep();
    // The guard's server endpoints are cleared only after the network sweep.
    guardEndpoints_->clear();
}

void CorvantisHelper::toggleIpv6(bool, TextReply) {
    // Does nothing and never replies: the application sends it without a reply block.
}

void CorvantisHelper::backupResolvConf() {
    resolverBackup_.backup();
}

void CorvantisHelper::restoreResolvConf() {
    resolverBackup_.restore();
}

platform::security::KeychainQuery CorvantisHelper::newSearchDictionary(const std::string& identifier) {
    return HelperPasswordItems::newSearchDictionary(identifier);
}

std::optional<std::string> CorvantisHelper::searchKeychainCopyMatching(const std::string& identifier) const {
    return passwordItems_.searchKeychainCopyMatching(identifier);
}

bool CorvantisHelper::createKeychainValue(const std::string& value, const std::string& identifier) {
    return passwordItems_.createKeychainValue(value, identifier);
}

}  // namespace corvantis::helper
