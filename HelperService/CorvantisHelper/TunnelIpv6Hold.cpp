#include "HelperService/CorvantisHelper/TunnelIpv6Hold.hpp"

#include "platform/foundation/InputPipe.hpp"
#include "platform/foundation/ProcessRun.hpp"

#include <cstring>
#include <utility>

namespace corvantis::helper {

using platform::foundation::Error;
using platform::foundation::Expected;

TunnelIpv6Hold::TunnelIpv6Hold(std::filesystem::path nft, std::shared_ptr<platform::foundation::ProcessLauncher> launcher,
                               std::shared_ptr<HelperLog> log)
    : nft_(std::move(nft)), launcher_(std::move(launcher)), log_(std::move(log)) {}

std::string TunnelIpv6Hold::tableText() {
    std::string chains;
    for (const char* hook : {"output", "forward"}) {
        if (!chains.empty()) chains += "\n";
        chains += std::string("\tchain ") + hook + " {\n\t\ttype filter hook " + hook +
                  " priority filter; policy accept;\n"
                  "\t\toifname \"lo\" accept\n\t\toifname \"tun*\" accept\n"
                  "\t\ticmpv6 type { nd-router-solicit, nd-neighbor-solicit, nd-neighbor-advert } accept\n"
                  "\t\tmeta nfproto ipv6 drop\n\t}\n";
    }
    return std::string("table inet ") + tableName + " {\n" + chains + "}\n";
}

Expected<void> TunnelIpv6Hold::hold() {
    bool already = false;
    {
        std::lock_guard lock(mutex_);
        already = std::exchange(holding_, true);
    }
    // A later report of the tunnel only makes sure that the table stands.
    if (already) return reassert();
    // Listening before the table is written, so that a flush right after it is heard.
    auto watch = NftablesWatch::start([this] {
        if (auto back = reassert(); !back) log_->notice(back.error().message);
    });
    if (!watch) log_->notice("The IPv6 hold cannot watch the firewall: " + watch.error().message);
    {
        std::lock_guard lock(mutex_);
        if (watch) watch_ = std::move(watch.value());
    }
    if (auto put = this->put(); !put) return put;
    log_->notice("IPv6 stays in while the tunnel, which carries none of it, is up");
    // An nft that lists the table otherwise than this one would have every listing look like a
    // change, and each putting back cause another: such a listing is then only checked for the table.
    if (!stands()) {
        log_->notice("nft lists the IPv6 hold otherwise than it was written: only its presence is watched");
        std::lock_guard lock(mutex_);
        presenceOnly_ = true;
    }
    return {};
}

Expected<void> TunnelIpv6Hold::reassert() {
    {
        std::lock_guard lock(mutex_);
        if (!holding_) return {};
    }
    if (stands()) return {};
    log_->notice("Another firewall change took the IPv6 hold away: putting it back");
    return put();
}

void TunnelIpv6Hold::release() {
    std::unique_ptr<NftablesWatch> watch;
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        held = std::exchange(holding_, false);
        watch = std::move(watch_);
    }
    // Its thread ends first, so that no reassertion puts the table back after it is gone.
    watch.reset();
    const auto deleted = run(std::string("delete table inet ") + tableName + "\n");
    if (deleted) {
        log_->notice(held ? "IPv6 flows again: no tunnel is up" : "The IPv6 hold an earlier helper left is gone");
    } else if (deleted.error().code != ENOENT) {
        log_->notice("The IPv6 hold may still stand: " + deleted.error().message);
    }
}

Expected<void> TunnelIpv6Hold::put() const {
    // Adding first makes the deletion succeed whether or not the table was there; the three
    // steps are one transaction, so no moment is without the table.
    auto put = run(std::string("add table inet ") + tableName + "\ndelete table inet " + tableName + "\n" + tableText());
    if (!put) return Error{put.error().code, "IPv6 cannot be held in: " + put.error().message};
    return {};
}

bool TunnelIpv6Hold::stands() const {
    const auto listed = listing();
    if (!listed) return false;
    std::lock_guard lock(mutex_);
    return presenceOnly_ || *listed == tableText();
}

std::optional<std::string> TunnelIpv6Hold::listing() const {
    const auto listed = platform::foundation::runToEnd(*launcher_, {nft_, {"list", "table", "inet", tableName}, {}});
    if (!listed || !listed.value().exit.succeeded()) return std::nullopt;
    return listed.value().standardOutput;
}

Expected<void> TunnelIpv6Hold::run(const std::string& script) const {
    auto input = platform::foundation::InputPipe::holding(script);
    if (!input) return input.error();
    const auto ran = platform::foundation::runToEnd(*launcher_, {nft_, {"-f", "-"}, {}, input.value()});
    if (!ran) return ran.error();
    if (ran.value().exit.succeeded()) return {};
    // nft gives the kernel's reason in the C library's words, never translated: a table that is
    // not there is one to be told apart.
    const auto& reason = ran.value().standardError;
    const bool absent = reason.find(std::strerror(ENOENT)) != std::string::npos;
    return Error{absent ? ENOENT : EINVAL, "nft refused it: " + reason};
}

}  // namespace corvantis::helper
