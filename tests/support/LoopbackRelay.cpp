/*
 * Forwards TCP connections from a loopback port the kernel picks to a fixed target address and
 * port. The constructor binds and listens, then starts acceptLoop on a thread of its own. Each
 * accepted client gets a detached thread running relay, which connects to the target and copies
 * bytes both ways until either side ends or the link goes idle. The destructor sets stopping_ and
 * shuts the listener down, which ends acceptLoop.
 */
#include "support/LoopbackRelay.hpp"

#include "support/Patience.hpp"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace corvantis::testing {

LoopbackRelay::LoopbackRelay(std::string targetAddress, int targetPort)
    : targetAddress_(std::move(targetAddress)), targetPort_(targetPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port stays 0, so bind takes a free one; getsockname then reads which, and port_ holds it
    // in host order.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listener_, 16);
    // Started last, so acceptLoop only ever sees a listening socket.
    thread_ = std::thread([this] { acceptLoop(); });
}

LoopbackRelay::~LoopbackRelay() {
    stopping_ = true;
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
}

void LoopbackRelay::acceptLoop() {
    while (!stopping_) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) break;
        std::thread([this, client] { relay(client); }).detach();
    }
}

void LoopbackRelay::relay(int client) const {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(targetPort_));
    ::inet_pton(AF_INET, targetAddress_.c_str(), &address.sin_addr);
    if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd ends[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        // A connection idle this long is given up.
        const int idleLimit = static_cast<int>(patience(std::chrono::seconds(30)).count());
        char buffer[4096];
        // Ends when poll finds no traffic within idleLimit ms, when poll fails, or when a read or
        // write closes the link.
        for (bool open = true; open && ::poll(ends, 2, idleLimit) > 0;) {
            for (int side = 0; side < 2 && open; ++side) {
                if ((ends[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
                const auto count = ::read(ends[side].fd, buffer, sizeof buffer);
                // A read of 0 (end of stream) or -1 closes both ends, as does a write that takes
                // fewer bytes than were read.
                open = count > 0 && ::write(ends[1 - side].fd, buffer, static_cast<std::size_t>(count)) == count;
            }
        }
    }
    ::close(server);
    ::close(client);
}

}  // namespace corvantis::testing
