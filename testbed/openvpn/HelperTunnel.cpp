/*
 * Runs the real helper inside the testbed's client network namespace and drives it over its Unix
 * socket as the application does. The constructor writes an empty configuration, builds
 * private-file options under `folder`, and starts the daemon. connect and disconnect each open a
 * fresh connection. connect sends runOpenVPN and decodes the first reply as a text array.
 * disconnect sends disconnect and treats an empty or absent run folder as the sign that the
 * openvpn run is over.
 */
#include "testbed/openvpn/HelperTunnel.hpp"

#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/xpc/XpcClientConnection.hpp"
#include "support/Patience.hpp"

#include <stdexcept>

namespace corvantis::testbed {

using helper::HelperCall;
using platform::foundation::Error;
using platform::foundation::Expected;

HelperTunnel::HelperTunnel(const OpenVpnTestbed& testbed, const std::filesystem::path& helperProgram,
                           const std::filesystem::path& folder, const std::filesystem::path& openvpn)
    : testbed_(testbed), socket_(folder / "helper.sock"), runtime_(folder / "run") {
    const auto configuration = folder / "helper.conf";
    // An empty file with mode 0600 gives the helper a configuration that exists but sets nothing.
    if (auto written = platform::foundation::FileSystem::writeFileAtomically(configuration, "", 0600); !written) {
        throw std::runtime_error(written.error().message);
    }
    auto options = HelperDaemon::privateFilesIn(folder);
    // These come after privateFilesIn's options, where the last one given counts. Its
    // --runtime-folder already names folder/run, the same path as runtime_.
    options.insert(options.end(), {"--config", configuration.string(), "--bundle-resources", testbed.bundle().string(),
                                   "--runtime-folder", runtime_.string(), "--openvpn", openvpn.string()});
    // The daemon starts last, after the configuration file it is pointed at has been written.
    daemon_ = std::make_unique<HelperDaemon>(helperProgram, socket_, options, testbed.inClientNamespace());
}

Expected<std::vector<std::string>> HelperTunnel::connect(const std::string& password) const {
    const auto bundle = testbed_.bundle();
    auto connection = platform::xpc::XpcClientConnection::connect(socket_);
    if (!connection) return connection.error();
    const auto call = HelperCall::runOpenVPN((bundle / "openvpn").string(), testbed_.profile().string(), testbed_.options().user,
                                             password, bundle.string(), true);
    if (auto sent = connection.value().send(helper::HelperWireCodec::encodeCall(call)); !sent) return sent.error();
    // This 60-second bound is fixed and is not scaled by patience.
    auto reply = connection.value().receiveFirstReply(std::chrono::seconds(60));
    if (!reply) return reply.error();
    // A successful receive that carries no message means the helper closed the connection first.
    if (!reply.value()) return Error{ECONNRESET, "The helper closed the connection without a reply"};
    auto texts = helper::HelperWireCodec::decodeTextArrayReply(*reply.value());
    if (!texts) return texts.error();
    if (!texts.value()) return Error{EINVAL, "The helper's reply held no array"};
    return *texts.value();
}

bool HelperTunnel::disconnect(std::chrono::milliseconds limit) const {
    auto connection = platform::xpc::XpcClientConnection::connect(socket_);
    // Any failure to connect or send returns false at once, without waiting for the run folder.
    if (!connection || !connection.value().send(helper::HelperWireCodec::encodeCall(HelperCall::disconnect()))) {
        return false;
    }
    // The helper removes a run's folder once its openvpn has been reaped.
    return corvantis::testing::eventually(
        [&] {
            std::error_code error;
            // The error_code overloads keep a folder removed mid-check from throwing. A missing
            // folder counts as finished, just like an empty one.
            return !std::filesystem::exists(runtime_, error) || std::filesystem::is_empty(runtime_, error);
        },
        limit);
}

}  // namespace corvantis::testbed
