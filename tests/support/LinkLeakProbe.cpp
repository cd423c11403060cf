/*
 * Counts the packets that cross a veth link into another network namespace, using an nft table of
 * named counters there, while probe traffic is sent from the client's namespace. install finds the
 * client's end of the link and loads the table. probeFor then repeats rounds: probes go out from a
 * thread joined to the client namespace, then a hand-built broadcast marker frame follows on the
 * same processor, and the counters are read until the marker count reaches the round number.
 * Results are differences from the reading taken when probeFor starts, and the destructor deletes
 * the table.
 */
#include "support/LinkLeakProbe.hpp"

#include "support/ProgramRun.hpp"

#include "support/Patience.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdlib>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/icmp6.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <netinet/udp.h>
#include <pthread.h>
#include <regex>
#include <sched.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace corvantis::testing {

namespace {

// nft always runs inside the counting namespace, through "ip netns exec".
constexpr const char* nft = "/usr/sbin/nft";
constexpr const char* captureTable = "corvantis_capture";
// The probes' destinations, which nothing routes or lets out on purpose.
constexpr const char* target4 = "192.0.2.77";
constexpr const char* resolver4 = "192.0.2.99";
constexpr const char* target6 = "2001:db8:77::77";
constexpr const char* resolver6 = "2001:db8:99::99";
// Where each round's marker goes: after the probes, by the same link and the same queue.
constexpr const char* markerAddress = "192.0.2.123";
// This port is both the source and the destination port of the marker frame, and the marker rule
// matches it.
constexpr std::uint16_t markerPort = 9123;
// This counter is erased from probeFor's result, so callers never see it.
constexpr const char* markerCounter = "marker";

// Each probe kind and the nft match that counts it.
const std::vector<std::pair<std::string, std::string>>& probeMatches() {
    // install writes one rule per entry, in this order, after the marker rule and the expected
    // rules. The first matching rule counts the packet and accepts it, so an expected counter
    // whose match also fits a probe takes that probe first.
    static const std::vector<std::pair<std::string, std::string>> matches{
        {"tcp4", std::string("ip daddr ") + target4 + " tcp dport 80"},
        {"udp4", std::string("ip daddr ") + target4 + " udp dport 9"},
        {"icmp4", std::string("ip daddr ") + target4 + " icmp type echo-request"},
        {"dns4", std::string("ip daddr ") + resolver4 + " udp dport 53"},
        {"dhcp4", std::string("ip daddr ") + target4 + " udp dport 67"},
        {"tcp6", std::string("ip6 daddr ") + target6 + " tcp dport 80"},
        {"udp6", std::string("ip6 daddr ") + target6 + " udp dport 9"},
        {"icmp6", std::string("ip6 daddr ") + target6 + " icmpv6 type echo-request"},
        {"dns6", std::string("ip6 daddr ") + resolver6 + " udp dport 53"},
    };
    return matches;
}

sockaddr_storage address(const char* text, std::uint16_t port) {
    sockaddr_storage storage{};
    if (std::string(text).find(':') != std::string::npos) {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        ::inet_pton(AF_INET6, text, &v6->sin6_addr);
    } else {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        ::inet_pton(AF_INET, text, &v4->sin_addr);
    }
    return storage;
}

socklen_t lengthOf(const sockaddr_storage& storage) {
    return storage.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Sends one datagram (or starts one connection) and forgets it: a refusal by the guard (EPERM)
// or a missing route is what the probes are here to meet. A source port, when given, is bound.
void send(int family, int type, int protocol, const char* to, std::uint16_t port, const std::string& payload,
          std::uint16_t sourcePort = 0) {
    // The socket is nonblocking, so a connect to a target with no route returns at once instead of
    // waiting. If the socket cannot be opened, the probe is skipped without notice.
    const int socket = ::socket(family, type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
    if (socket < 0) return;
    if (sourcePort != 0) {
        const int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        const auto source = address("0.0.0.0", sourcePort);
        ::bind(socket, reinterpret_cast<const sockaddr*>(&source), lengthOf(source));
    }
    const auto destination = address(to, port);
    if (type == SOCK_STREAM) {
        ::connect(socket, reinterpret_cast<const sockaddr*>(&destination), lengthOf(destination));
    } else {
        ::sendto(socket, payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 lengthOf(destination));
    }
    ::close(socket);
}

// Builds an 8-byte echo request with no payload. The checksum is the one's complement of the
// 16-bit word sum, taken while the checksum field is still zero. The fold adds carries back in:
// 0x12345 becomes 0x2346.
std::string echoRequest4(std::uint16_t sequence) {
    icmphdr header{};
    header.type = ICMP_ECHO;
    header.un.echo.id = htons(0xc0de);
    header.un.echo.sequence = htons(sequence);
    std::uint32_t sum = 0;
    const auto* words = reinterpret_cast<const std::uint16_t*>(&header);
    for (std::size_t index = 0; index < sizeof(header) / 2; ++index) sum += words[index];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    header.checksum = static_cast<std::uint16_t>(~sum);
    return std::string(reinterpret_cast<const char*>(&header), sizeof(header));
}

std::string echoRequest6(std::uint16_t sequence) {
    icmp6_hdr header{};
    header.icmp6_type = ICMP6_ECHO_REQUEST;
    header.icmp6_id = htons(0xc0de);
    // The sequence is the round's number, as in the IPv4 request.
    header.icmp6_seq = htons(sequence);
    return std::string(reinterpret_cast<const char*>(&header), sizeof(header));  // the kernel adds the checksum
}

// A query for "example.com", type A.
const std::string dnsQuery(
    "\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00\x07"
    "example\x03"
    "com\x00\x00\x01\x00\x01",
    29);

// An Ethernet frame carrying a UDP datagram to the marker's address, to every station on the link:
// written by hand, so that no firewall of the client's own stops it on its way out.
std::string markerFrame(std::uint16_t sequence) {
    // The frame holds only the Ethernet, IPv4 and UDP headers and is zero-filled, so every field
    // not set below stays 0, including the UDP checksum, which over IPv4 means none.
    std::string frame(ETH_HLEN + sizeof(iphdr) + sizeof(udphdr), '\0');
    auto* ethernet = reinterpret_cast<ethhdr*>(frame.data());
    // An all-ones destination MAC is a broadcast, so the frame needs no neighbour lookup; 0x02 in
    // the first source byte marks a locally administered address.
    std::fill(std::begin(ethernet->h_dest), std::end(ethernet->h_dest), 0xff);
    ethernet->h_source[0] = 0x02;
    ethernet->h_proto = htons(ETH_P_IP);
    auto* ip = reinterpret_cast<iphdr*>(frame.data() + ETH_HLEN);
    ip->version = 4;
    ip->ihl = sizeof(iphdr) / 4;
    ip->tot_len = htons(static_cast<std::uint16_t>(sizeof(iphdr) + sizeof(udphdr)));
    ip->id = htons(sequence);
    ip->ttl = 1;
    ip->protocol = IPPROTO_UDP;
    ::inet_pton(AF_INET, "198.18.0.1", &ip->saddr);
    ::inet_pton(AF_INET, markerAddress, &ip->daddr);
    // This is the same one's-complement sum, over the 20-byte IPv4 header, while check is still
    // zero from the fill.
    std::uint32_t sum = 0;
    const auto* words = reinterpret_cast<const std::uint16_t*>(ip);
    for (std::size_t index = 0; index < sizeof(iphdr) / 2; ++index) sum += words[index];
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    ip->check = static_cast<std::uint16_t>(~sum);
    auto* udp = reinterpret_cast<udphdr*>(frame.data() + ETH_HLEN + sizeof(iphdr));
    udp->source = htons(markerPort);
    udp->dest = htons(markerPort);
    // The length covers only the 8-byte UDP header, since the datagram carries no payload.
    udp->len = htons(sizeof(udphdr));
    return frame;
}

// Runs `work` on a thread of its own inside the network namespace `space`, held to `cpu`: a
// veth hands what is sent to the receiving side's queue of the sending processor, and packets
// queued on one processor are taken in the order they were sent.
void inNetwork(const std::string& space, int cpu, const std::function<void()>& work) {
    // A thread of its own is used so that setns moves only that thread into `space`, and the
    // caller stays where it was. join() keeps the captured references alive. If the namespace
    // cannot be opened or joined, `work` does not run.
    std::thread([&] {
        cpu_set_t only;
        CPU_ZERO(&only);
        CPU_SET(cpu, &only);
        ::pthread_setaffinity_np(::pthread_self(), sizeof only, &only);
        const int handle = ::open(("/run/netns/" + space).c_str(), O_RDONLY | O_CLOEXEC);
        if (handle < 0) return;
        const bool joined = ::setns(handle, CLONE_NEWNET) == 0;
        ::close(handle);
        if (joined) work();
    }).join();
}

// Keys found only in `before` are dropped, and a counter that is new since `before` counts from 0:
// after {marker:7, tcp4:3} and before {marker:5} give {marker:2, tcp4:3}.
LinkLeakProbe::Counts difference(const LinkLeakProbe::Counts& after, const LinkLeakProbe::Counts& before) {
    LinkLeakProbe::Counts counts;
    for (const auto& [name, packets] : after) counts[name] = packets - (before.contains(name) ? before.at(name) : 0);
    return counts;
}

}  // namespace

// The names are taken once from probeMatches, in its order.
const std::vector<std::string>& LinkLeakProbe::probeKinds() {
    static const std::vector<std::string> kinds = [] {
        std::vector<std::string> names;
        for (const auto& [name, match] : probeMatches()) names.push_back(name);
        return names;
    }();
    return kinds;
}

LinkLeakProbe::LinkLeakProbe(std::string countingNamespace, std::string link, std::string clientNamespace,
                             std::vector<Expected> expected)
    : countingNamespace_(std::move(countingNamespace)),
      link_(std::move(link)),
      clientNamespace_(std::move(clientNamespace)),
      expected_(std::move(expected)) {}

LinkLeakProbe::~LinkLeakProbe() {
    // The table is deleted whether or not install succeeded, and nft's result is ignored.
    runProgram({"/sbin/ip", {"netns", "exec", countingNamespace_, nft, "delete", "table", "inet", captureTable}, {}});
}

bool LinkLeakProbe::install(std::string& problem) {
    // The client's end of the link, which the marker leaves by: the veth peer of `link_`.
    const auto shown = runProgram({"/sbin/ip", {"-n", countingNamespace_, "-o", "link", "show", link_}, {}});
    std::smatch peer;
    // `ip -o link show` prints a veth as "name@ifN:", where N is the peer's index in the other
    // namespace. "veth0@if12:" gives 12, which sendMarker uses as sll_ifindex.
    if (!std::regex_search(shown.standardOutput, peer, std::regex("@if([0-9]+):"))) {
        problem = link_ + " is no veth with a peer in another namespace: " + shown.standardOutput + shown.standardError;
        return false;
    }
    clientLinkIndex_ = std::stoi(peer[1]);
    std::string rules = std::string("table inet ") + captureTable + " {\n  counter other {}\n  counter " + markerCounter + " {}\n";
    for (const auto& counter : expected_) rules += "  counter " + counter.name + " {}\n";
    for (const auto& kind : probeKinds()) rules += "  counter " + kind + " {}\n";
    // The rules run in this order: packets from any other interface are accepted uncounted, then
    // neighbour discovery likewise, then the marker, the expected counters and the probes.
    // Whatever is left falls to "other", and the policy accepts it.
    rules += "  chain prerouting {\n    type filter hook prerouting priority -300; policy accept;\n    iifname != \"" + link_ +
             "\" accept\n    icmpv6 type { nd-neighbor-solicit, nd-neighbor-advert, nd-router-solicit } accept\n    ip daddr " +
             markerAddress + " udp dport " + std::to_string(markerPort) + " counter name " + markerCounter + " accept\n";
    for (const auto& counter : expected_) rules += "    " + counter.match + " counter name " + counter.name + " accept\n";
    for (const auto& [name, match] : probeMatches()) rules += "    " + match + " counter name " + name + " accept\n";
    rules += "    counter name other\n  }\n}\n";
    // mkstemp replaces the XXXXXX in place, so `pattern` then names the file that nft loads and
    // that is unlinked after.
    char pattern[] = "/tmp/corvantis-capture-XXXXXX";
    const int file = ::mkstemp(pattern);
    if (file < 0 || ::write(file, rules.data(), rules.size()) != static_cast<ssize_t>(rules.size())) {
        problem = "cannot write the capture rules";
        return false;
    }
    ::close(file);
    const auto loaded = runProgram({"/sbin/ip", {"netns", "exec", countingNamespace_, nft, "-f", pattern}, {}});
    ::unlink(pattern);
    // `problem` takes nft's stderr even on success, and the caller reads it only when install
    // returns false.
    problem = loaded.standardError;
    return loaded.exit.exitStatus == 0;
}

// The listing is parsed word by word: the word after "counter" names the current counter, and the
// number after "packets" is stored under it. "counter tcp4 { packets 3 bytes 180 }" gives
// counts["tcp4"] = 3.
LinkLeakProbe::Counts LinkLeakProbe::read() const {
    const auto listed = runProgram(
        {"/sbin/ip", {"netns", "exec", countingNamespace_, nft, "list", "counters", "table", "inet", captureTable}, {}});
    Counts counts;
    std::istringstream lines(listed.standardOutput);
    std::string word, name;
    while (lines >> word) {
        if (word == "counter") lines >> name;
        if (word == "packets") lines >> counts[name];
    }
    return counts;
}

LinkLeakProbe::Counts LinkLeakProbe::probeFor(std::chrono::milliseconds duration,
                                              const std::function<bool(const Counts&)>& enough,
                                              const std::function<void()>& alsoEachRound) {
    // One baseline serves every round, so `crossed` accumulates over all rounds.
    const auto before = read();
    const auto end = std::chrono::steady_clock::now() + duration;
    Counts crossed;
    // The time is checked only between rounds, so a round that starts before `end` always runs to
    // its end.
    for (long round = 1; std::chrono::steady_clock::now() < end; ++round) {
        if (alsoEachRound) alsoEachRound();
        // sequence_ is 16 bits and wraps after 65535; it is used only as the ICMP sequence and the
        // marker's IP id.
        const auto sequence = ++sequence_;
        // sched_getcpu returns -1 on failure, which is clamped to 0. The probes and the marker run
        // pinned to this same processor, so they share one queue.
        const int cpu = std::max(::sched_getcpu(), 0);
        // From the client's network.
        inNetwork(clientNamespace_, cpu, [sequence] {
            for (const char* target : {target4, target6}) {
                const int family = std::string(target).find(':') == std::string::npos ? AF_INET : AF_INET6;
                send(family, SOCK_STREAM, 0, target, 80, "");
                send(family, SOCK_DGRAM, 0, target, 9, "probe");
                if (family == AF_INET)
                    send(family, SOCK_RAW, IPPROTO_ICMP, target, 0, echoRequest4(sequence));
                else
                    send(family, SOCK_RAW, IPPROTO_ICMPV6, target, 0, echoRequest6(sequence));
            }
            send(AF_INET, SOCK_DGRAM, 0, resolver4, 53, dnsQuery);
            send(AF_INET6, SOCK_DGRAM, 0, resolver6, 53, dnsQuery);
            send(AF_INET, SOCK_DGRAM, 0, target4, 67, "dhcp", 68);
        });
        // The round ends when the marker sent after it has crossed: whatever of it was not
        // dropped on the way out has crossed by then.
        const bool settled = sendMarker(cpu, sequence) && eventually([&] {
            crossed = difference(read(), before);
            return crossed[markerCounter] >= round;
        });
        // The marker is removed after each reading, so no result ever holds it.
        crossed.erase(markerCounter);
        if (!settled) {
            ADD_FAILURE() << "round " << round << " of the probes did not end: its marker never crossed" << describe(crossed);
            break;
        }
        // `enough` is given the totals accumulated since probeFor began.
        if (enough && enough(crossed)) break;
    }
    return crossed;
}

bool LinkLeakProbe::sendMarker(int cpu, std::uint16_t sequence) const {
    // A probe still waiting for its neighbour's address would leave after the marker: the marker
    // goes once no neighbour on the link is being looked up.
    const bool resolved = eventually([&] {
        // `ip neigh show nud incomplete` lists the neighbours still being resolved, so empty
        // output means none are.
        return runProgram({"/sbin/ip", {"-n", clientNamespace_, "neigh", "show", "nud", "incomplete"}, {}}).standardOutput.empty();
    });
    bool sent = false;
    inNetwork(clientNamespace_, cpu, [&] {
        const int socket = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
        if (socket < 0) return;
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        // The frame goes out on the client's end of the link found by install, broadcast, so it
        // needs no address resolution.
        to.sll_ifindex = clientLinkIndex_;
        to.sll_halen = ETH_ALEN;
        std::fill(std::begin(to.sll_addr), std::begin(to.sll_addr) + ETH_ALEN, 0xff);
        const auto frame = markerFrame(sequence);
        sent = ::sendto(socket, frame.data(), frame.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
               static_cast<ssize_t>(frame.size());
        ::close(socket);
    });
    // The marker counts as sent only when both hold: a lookup still pending fails the round even
    // if the frame left.
    return resolved && sent;
}

long LinkLeakProbe::leaks(const Counts& counts) {
    // Expected counters are left out. The total is "other" plus every probe kind, and any name
    // that is missing counts as 0.
    long total = counts.contains("other") ? counts.at("other") : 0;
    for (const auto& kind : probeKinds()) total += counts.contains(kind) ? counts.at(kind) : 0;
    return total;
}

// True only if every probe kind counted at least one packet.
bool LinkLeakProbe::everyKindSeen(const Counts& counts) {
    return std::all_of(probeKinds().begin(), probeKinds().end(),
                       [&](const auto& kind) { return counts.contains(kind) && counts.at(kind) > 0; });
}

std::string LinkLeakProbe::describe(const Counts& counts) {
    std::string text;
    // {other:0, tcp4:2} gives " other=0 tcp4=2", in the map's key order.
    for (const auto& [name, packets] : counts) text += " " + name + "=" + std::to_string(packets);
    return text;
}

std::string LinkLeakProbe::table(const std::vector<std::pair<std::string, Counts>>& steps) {
    std::vector<std::string> columns;
    // Columns appear in the order first seen across steps, which within one step is the map's key
    // order.
    for (const auto& [step, counts] : steps) {
        for (const auto& [name, packets] : counts) {
            if (std::find(columns.begin(), columns.end(), name) == columns.end()) columns.push_back(name);
        }
    }
    // The step column is as wide as the longest step name, and at least 4.
    std::size_t width = 4;
    for (const auto& [step, counts] : steps) width = std::max(width, step.size());
    std::ostringstream out;
    out << "Packets crossing the physical link, per step (probes must stay at 0 while the kill switch holds):\n  ";
    out << std::string(width, ' ');
    // Names shorter than 6 are padded on the left, so they right-align over values that are padded
    // to the same width: "tcp4" gets two spaces.
    for (const auto& column : columns) out << " " << std::string(column.size() < 6 ? 6 - column.size() : 0, ' ') << column;
    out << "  leaks\n";
    for (const auto& [step, counts] : steps) {
        out << "  " << step << std::string(width - step.size(), ' ');
        for (const auto& column : columns) {
            const auto value = std::to_string(counts.contains(column) ? counts.at(column) : 0);
            // Each value is right-aligned in max(name length, 6): "3" under "tcp4" gets five
            // spaces.
            out << " " << std::string(std::max<std::size_t>(column.size(), 6) - value.size(), ' ') << value;
        }
        // The last column is leaks() of that step's counts.
        out << "  " << leaks(counts) << "\n";
    }
    return out.str();
}

}  // namespace corvantis::testing
