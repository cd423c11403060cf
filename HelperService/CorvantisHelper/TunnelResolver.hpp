#pragma once

#include "HelperService/CorvantisHelper/FileChangeWatch.hpp"
#include "HelperService/CorvantisHelper/HelperConfiguration.hpp"
#include "HelperService/CorvantisHelper/HelperLog.hpp"
#include "HelperService/CorvantisHelper/TunnelPush.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/ProcessLauncher.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace corvantis::helper {

// Makes the name servers a VPN server pushed the system's resolvers for the life of its tunnel.
// Where systemd-resolved runs they go to the tunnel's link with the routing domain "~.", so
// that every name is asked through the tunnel, and leave with the link. Elsewhere the helper
// writes the resolver file itself from the parsed records, after keeping the file as it was (a
// symbolic link, as resolvconf and NetworkManager make it, is kept as the same link and the
// tunnel's file takes the link's place, so its target is never touched); that copy comes back
// when the tunnel ends, and at the helper's start when a killed helper left the tunnel's file
// behind. A report that pushes no name server has the configuration from before the tunnel.
// While the tunnel is up, a file another program puts in its place (a DHCP renewal) becomes the
// kept copy and the tunnel's file is written again at once; against a program that puts its
// file back every time, the helper backs off (see `freeRewrites`), so that two managers do not
// rewrite the file for ever. The fight costs names, not privacy: with the kill switch on, the
// guard lets DNS out only to the tunnel's name servers while it is up, whatever the file says.
// `use` and `putBack` come one at a time (the runs' network queue, or the sweep before any
// request); the file watch's thread rewrites. The lock covers what those threads and the
// callers of the two queries share, and is never held while resolvectl runs.
class TunnelResolver {
public:
    TunnelResolver(const HelperConfiguration& configuration, std::shared_ptr<platform::foundation::ProcessLauncher> launcher,
                   std::shared_ptr<HelperLog> log);

    void use(const TunnelPush& push);
    // Puts the configuration from before the tunnel back; nothing when none was changed.
    void putBack();

    // The resolver file's text as it stands outside the tunnel: the kept copy while the file
    // is the tunnel's.
    platform::foundation::Expected<std::string> fileOutsideTunnel() const;
    // The name servers the current tunnel brought, which only the tunnel reaches.
    std::vector<std::string> tunnelNameServers() const;

    // The first line of every resolver file the helper writes for a tunnel.
    static constexpr std::string_view marker =
        "# Written by the Corvantis VPN helper for the tunnel; the previous file comes back when it ends";
    static std::string fileText(const TunnelPush& push);

    // Writes another program undoes within `undoneQuickly` of the last are written again at once
    // this many times in a row (a DHCP client or NetworkManager may put its file a few times
    // while a lease settles); after that the helper leaves the other file for a pause that
    // doubles each time, from `firstBackOff` to `longestBackOff`, and writes the tunnel's once
    // when the pause ends.
    static constexpr unsigned freeRewrites = 5;
    static constexpr std::chrono::seconds undoneQuickly{10};
    static constexpr std::chrono::seconds firstBackOff{1};
    static constexpr std::chrono::seconds longestBackOff{64};

private:
    bool resolvedRuns() const;
    void useResolved(const TunnelPush& push);
    // With the lock held: only files change.
    void useFile(const TunnelPush& push);
    void putBackFile();
    // Keeps what stands at the resolver file's name now: a file, a link, or no file.
    platform::foundation::Expected<void> keepCurrent() const;
    void onFileChanged();
    // Puts the tunnel's file back in place of another program's; with the lock held.
    void writeAgain(platform::dispatch::TimePoint now);
    void backOff(platform::dispatch::TimePoint now);
    bool fileIsTheTunnels() const;
    bool resolvectl(std::vector<std::string> arguments) const;

    const ResolverPaths paths_;
    const std::filesystem::path resolvectl_;
    const std::shared_ptr<platform::foundation::ProcessLauncher> launcher_;
    const std::shared_ptr<HelperLog> log_;
    const std::shared_ptr<platform::dispatch::Clock> clock_;
    mutable std::mutex mutex_;
    std::vector<std::string> nameServers_;
    // The link systemd-resolved was given the name servers for.
    std::optional<std::string> resolvedLink_;
    // The resolver file written for the tunnel, while it is in force.
    std::optional<std::string> written_;
    // The fight with another program over the file: when the helper last wrote it, how many of
    // its writes in a row were undone quickly, and until when it leaves the other file alone.
    platform::dispatch::TimePoint lastWrite_{};
    unsigned quickUndos_ = 0;
    std::optional<platform::dispatch::TimePoint> backOffUntil_;
    // Last, so that it stops before anything its thread uses goes.
    std::unique_ptr<FileChangeWatch> watch_;
};

}  // namespace corvantis::helper
