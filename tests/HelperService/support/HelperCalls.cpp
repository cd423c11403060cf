/*
 * Calls the helper over its Unix socket and collects its framed JSON replies. ReplyStream connects
 * and sends the encoded call when it is constructed, and next reads one reply at a time.
 * callUntilDone drains a stream until it ends, and firstText decodes the first reply as text.
 */
#include "support/HelperCalls.hpp"

#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "platform/xpc/MessageFrame.hpp"
#include "platform/xpc/UnixSocketAddress.hpp"
#include "support/Patience.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <sys/socket.h>

namespace corvantis::testing {

ReplyStream::ReplyStream(const std::filesystem::path& socket, const helper::HelperCall& call)
    : connection_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    auto address = platform::xpc::unixSocketAddress(socket);
    // Any failure here throws. That includes a socket that could not be made, since connect then
    // fails on it, so a constructed stream has always sent its call.
    if (!address ||
        ::connect(connection_.get(), reinterpret_cast<const sockaddr*>(&address.value()), sizeof address.value()) != 0 ||
        !platform::xpc::writeMessage(connection_.get(), helper::HelperWireCodec::encodeCall(call))) {
        throw std::runtime_error("cannot call the helper at " + socket.string());
    }
}

std::optional<nlohmann::json> ReplyStream::next(std::chrono::seconds limit) {
    // The limit is applied to the socket on every call, because each next may be given a different
    // one.
    const timeval wait = socketPatience(limit);
    ::setsockopt(connection_.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    auto reply = platform::xpc::readMessage(connection_.get());
    if (!reply) throw std::runtime_error(reply.error().message);
    return std::move(reply.value());
}

std::vector<nlohmann::json> callUntilDone(const std::filesystem::path& socket, const helper::HelperCall& call) {
    ReplyStream stream(socket, call);
    std::vector<nlohmann::json> replies;
    while (auto reply = stream.next()) replies.push_back(std::move(*reply));
    return replies;
}

std::string firstText(const std::vector<nlohmann::json>& replies) {
    if (replies.empty()) return "<no reply>";
    auto text = helper::HelperWireCodec::decodeTextReply(replies.front());
    // A reply that does not decode as text and a reply whose text is absent both give "<no text>".
    return text && text.value() ? *text.value() : "<no text>";
}

}  // namespace corvantis::testing
