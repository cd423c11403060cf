#include "HelperService/CorvantisHelper/TunnelResolver.hpp"

#include "HelperService/CorvantisHelper/LogText.hpp"
#include "HelperService/CorvantisHelper/RootFiles.hpp"
#include "platform/Services.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/ProcessRun.hpp"

#include <algorithm>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvantis::helper {

namespace FileSystem = platform::foundation::FileSystem;
using platform::foundation::Error;
using platform::foundation::Expected;

namespace {
// What the kept copy says when there was no resolver file: no resolver file reads the same.
constexpr std::string_view noFileBefore = "# There was no resolver file before the tunnel.\n";

// Puts a symbolic link to `target` at `path` in one step, whatever stood there (a link made
// beside it and renamed over it).
Expected<void> replaceWithLink(const std::filesystem::path& path, const std::string& target) {
    const auto beside = path.parent_path() / ("." + path.filename().string() + ".link");
    ::unlink(beside.c_str());
    if (::symlink(target.c_str(), beside.c_str()) != 0) return Error::fromErrno("Cannot make the link " + beside.string());
    if (::rename(beside.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(beside.c_str());
        return Error::fromErrno("Cannot put the link in place of " + path.string(), error);
    }
    return {};
}

// What can be told of the file another program put in place: where a link leads (which names
// resolvconf, NetworkManager or systemd-resolved), or whose a file is and its first line, where
// such programs sign. Who renamed a file there is not recorded anywhere the helper can read.
std::string describeOtherFile(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "no file at all";
    if (S_ISLNK(info.st_mode)) {
        std::error_code error;
        const auto target = std::filesystem::read_symlink(path, error);
        return "a link to " + (error ? std::string("an unreadable target") : printableForLog(target.string(), 120));
    }
    std::string text = "a file of uid " + std::to_string(info.st_uid);
    if (const auto content = RootFiles::readRegularFile(path); content && !content.value().empty()) {
        const auto firstLine = std::string_view(content.value()).substr(0, content.value().find('\n'));
        text += " whose first line reads \"" + printableForLog(firstLine, 120) + "\"";
    }
    return text;
}

}  // namespace

TunnelResolver::TunnelResolver(const HelperConfiguration& configuration,
                               std::shared_ptr<platform::foundation::ProcessLauncher> launcher, std::shared_ptr<HelperLog> log)
    : paths_(configuration.resolver),
      resolvectl_(configuration.tools.resolvectl),
      launcher_(std::move(launcher)),
      log_(std::move(log)),
      clock_(platform::Services::current().clock()) {}

std::string TunnelResolver::fileText(const TunnelPush& push) {
    std::string text = std::string(marker) + "\n";
    for (const auto& server : push.nameServers) text += "nameserver " + server.text() + "\n";
    if (!push.domains.empty()) {
        text += "search";
        for (const auto& domain : push.domains) text += " " + domain;
        text += "\n";
    }
    return text;
}

void TunnelResolver::use(const TunnelPush& push) {
    if (push.nameServers.empty()) {
        // Nothing of an earlier report of the same tunnel stays: the guard has no tunnel name
        // server now either.
        log_->notice("The VPN server pushed no name server: the resolver configuration is the one from before the tunnel");
        putBack();
        return;
    }
    if (push.link.empty()) {
        log_->notice("The up script did not name the tunnel's device: the resolver configuration stays as it is");
        return;
    }
    {
        std::lock_guard lock(mutex_);
        nameServers_.clear();
        for (const auto& server : push.nameServers) nameServers_.push_back(server.text());
    }
    if (resolvedRuns()) {
        useResolved(push);
    } else {
        std::lock_guard lock(mutex_);
        useFile(push);
    }
}

void TunnelResolver::useResolved(const TunnelPush& push) {
    std::optional<std::string> previous;
    std::vector<std::string> servers{"dns", push.link};
    {
        std::lock_guard lock(mutex_);
        servers.insert(servers.end(), nameServers_.begin(), nameServers_.end());
        // Taken first, so that a link left half configured is reverted when the tunnel ends.
        previous = std::exchange(resolvedLink_, push.link);
    }
    // Another run's link, whose tunnel no longer is the system's, gives its name servers up.
    if (previous && *previous != push.link) resolvectl({"revert", *previous});
    std::vector<std::string> domains{"domain", push.link, "~."};
    domains.insert(domains.end(), push.domains.begin(), push.domains.end());
    if (resolvectl(servers) && resolvectl(domains) && resolvectl({"default-route", push.link, "yes"})) {
        log_->notice("The tunnel's " + std::to_string(servers.size() - 2) + " name servers answer every name (systemd-resolved)");
    }
}

void TunnelResolver::useFile(const TunnelPush& push) {
    // A file already the tunnel's (an earlier run that did not end cleanly, or the run whose
    // tunnel was the system's before this one) is no file to keep.
    if (!fileIsTheTunnels()) {
        if (auto kept = keepCurrent(); !kept) {
            log_->notice("The resolver file cannot be kept, so it stays as it is: " + kept.error().message);
            return;
        }
    }
    // Listening before the file is written, so that a replacement right after it is heard.
    if (!watch_) {
        auto watch = FileChangeWatch::start({paths_.etc}, [this] { onFileChanged(); });
        if (watch) {
            watch_ = std::move(watch.value());
        } else {
            log_->notice("The resolver file cannot be watched: " + watch.error().message);
        }
    }
    const auto text = fileText(push);
    if (auto written = FileSystem::writeFileAtomically(paths_.etc, text, 0644); !written) {
        log_->notice("The tunnel's name servers were not written: " + written.error().message);
        return;
    }
    written_ = text;
    lastWrite_ = clock_->now();
    log_->notice("The tunnel's " + std::to_string(nameServers_.size()) + " name servers are in " + paths_.etc.string());
}

Expected<void> TunnelResolver::keepCurrent() const {
    if (auto folder = FileSystem::createDirectories(paths_.beforeTunnel.parent_path(), 0755); !folder) return folder.error();
    struct stat current {};
    if (::lstat(paths_.etc.c_str(), &current) != 0) {
        // No file at all is kept as a copy that says so: the end of the tunnel removes its file.
        if (errno == ENOENT) return FileSystem::writeFileAtomically(paths_.beforeTunnel, noFileBefore, 0644);
        return Error::fromErrno("Cannot inspect " + paths_.etc.string());
    }
    // A link is kept as the same link, never followed: where it leads is not the helper's.
    if (S_ISLNK(current.st_mode)) {
        const auto target = RootFiles::readTrustedLink(paths_.etc);
        if (!target) return target.error();
        return replaceWithLink(paths_.beforeTunnel, target.value());
    }
    const auto content = RootFiles::readRegularFile(paths_.etc);
    if (!content) return content.error();
    return FileSystem::writeFileAtomically(paths_.beforeTunnel, content.value(), 0644);
}

void TunnelResolver::onFileChanged() {
    std::lock_guard lock(mutex_);
    if (!written_) return;
    if (const auto current = RootFiles::readRegularFile(paths_.etc); current && current.value() == *written_) return;
    const auto now = clock_->now();
    if (backOffUntil_) {
        // Whatever the other program does meanwhile, the reminder at the pause's end looks again.
        if (now < *backOffUntil_) return;
        backOffUntil_.reset();
        writeAgain(now);
        return;
    }
    quickUndos_ = now - lastWrite_ < undoneQuickly ? quickUndos_ + 1 : 1;
    if (quickUndos_ > freeRewrites) {
        backOff(now);
        return;
    }
    writeAgain(now);
    log_->notice(
        "Another program replaced the resolver file while the tunnel is up: the tunnel's is back, and "
        "the new one comes back when the tunnel ends");
}

void TunnelResolver::writeAgain(platform::dispatch::TimePoint now) {
    // What another program put there is what the system has outside the tunnel from now on.
    if (!fileIsTheTunnels()) {
        if (auto kept = keepCurrent(); !kept) {
            log_->notice("The resolver file another program wrote cannot be kept: " + kept.error().message);
        }
    }
    if (auto written = FileSystem::writeFileAtomically(paths_.etc, *written_, 0644); !written) {
        log_->notice("The tunnel's name servers were not written again: " + written.error().message);
        return;
    }
    lastWrite_ = now;
}

void TunnelResolver::backOff(platform::dispatch::TimePoint now) {
    const auto doublings = std::min(quickUndos_ - freeRewrites - 1, 6u);
    const auto pause = std::min<std::chrono::seconds>(firstBackOff * (1u << doublings), longestBackOff);
    backOffUntil_ = now + pause;
    if (watch_) watch_->remindAt(*clock_, *backOffUntil_);
    log_->notice("Another program keeps putting its resolver file in place of the tunnel's (now " +
                 describeOtherFile(paths_.etc) + "; which program renamed it there cannot be told): the helper " +
                 "leaves it for " + std::to_string(pause.count()) +
                 " s and then writes the tunnel's name servers again. Names may fail meanwhile; with the kill switch on, "
                 "the guard still lets DNS out only to the tunnel's name servers");
}

void TunnelResolver::putBack() {
    std::unique_ptr<FileChangeWatch> watch;
    std::optional<std::string> link;
    {
        std::lock_guard lock(mutex_);
        nameServers_.clear();
        written_.reset();
        backOffUntil_.reset();
        quickUndos_ = 0;
        watch = std::move(watch_);
        link = std::exchange(resolvedLink_, std::nullopt);
        putBackFile();
    }
    // Outside the lock: its thread may be waiting for it, and ends before the watch is gone.
    watch.reset();
    // The link may be gone already, and systemd-resolved with it forgot it.
    if (link) resolvectl({"revert", *link});
}

void TunnelResolver::putBackFile() {
    struct stat kept {};
    if (::lstat(paths_.beforeTunnel.c_str(), &kept) != 0) return;
    // Another program that wrote the file meanwhile (a new lease) has the last word.
    if (S_ISLNK(kept.st_mode)) {
        const auto target = RootFiles::readTrustedLink(paths_.beforeTunnel);
        if (!target) {
            log_->notice("The resolver link from before the tunnel cannot be read: " + target.error().message);
            return;
        }
        if (fileIsTheTunnels()) {
            if (auto placed = replaceWithLink(paths_.etc, target.value()); !placed) {
                log_->notice("The resolver link from before the tunnel was not put back: " + placed.error().message);
                return;
            }
            log_->notice("The resolver link from before the tunnel is back in " + paths_.etc.string());
        }
        ::unlink(paths_.beforeTunnel.c_str());
        return;
    }
    const auto previous = RootFiles::readTrustedFile(paths_.beforeTunnel);
    if (!previous) {
        log_->notice("The resolver file from before the tunnel cannot be read: " + previous.error().message);
        return;
    }
    if (fileIsTheTunnels() && previous.value() == noFileBefore) {
        ::unlink(paths_.etc.c_str());
        log_->notice("The tunnel's resolver file is gone again: there was none before it");
    } else if (fileIsTheTunnels()) {
        if (auto written = FileSystem::writeFileAtomically(paths_.etc, previous.value(), 0644); !written) {
            log_->notice("The resolver file from before the tunnel was not put back: " + written.error().message);
            return;
        }
        log_->notice("The resolver file from before the tunnel is back in " + paths_.etc.string());
    }
    ::unlink(paths_.beforeTunnel.c_str());
}

bool TunnelResolver::fileIsTheTunnels() const {
    const auto current = RootFiles::readRegularFile(paths_.etc);
    return current && current.value().starts_with(std::string(marker) + "\n");
}

Expected<std::string> TunnelResolver::fileOutsideTunnel() const {
    std::lock_guard lock(mutex_);
    if (!fileIsTheTunnels()) return FileSystem::readFile(paths_.etc);
    struct stat kept {};
    if (::lstat(paths_.beforeTunnel.c_str(), &kept) != 0 || !S_ISLNK(kept.st_mode)) {
        return RootFiles::readTrustedFile(paths_.beforeTunnel);
    }
    // The kept link's target, read only where nobody but root can have put it.
    const auto target = RootFiles::readTrustedLink(paths_.beforeTunnel);
    if (!target) return target.error();
    return RootFiles::readTrustedFile((paths_.etc.parent_path() / target.value()).lexically_normal());
}

std::vector<std::string> TunnelResolver::tunnelNameServers() const {
    std::lock_guard lock(mutex_);
    return nameServers_;
}

bool TunnelResolver::resolvedRuns() const {
    struct stat socket {};
    return ::stat(paths_.resolvedSocket.c_str(), &socket) == 0 && ::access(resolvectl_.c_str(), X_OK) == 0;
}

bool TunnelResolver::resolvectl(std::vector<std::string> arguments) const {
    const std::string verb = arguments.front();
    const auto ran = platform::foundation::runToEnd(*launcher_, {resolvectl_, std::move(arguments), {}});
    if (ran && ran.value().exit.succeeded()) return true;
    log_->notice("resolvectl " + verb + " failed: " + (ran ? ran.value().standardError : ran.error().message));
    return false;
}

}  // namespace corvantis::helper
