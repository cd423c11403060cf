// What the running application costs while it only waits, on a virtual X screen: the
// corvantis-vpn program against the test backend with the real helper, its status item in the
// strip, signed in with the keyboard and mouse as a person signs in. Measured from outside over
// its threads (bench/ThreadCost.hpp), as a share of one core and as wake-ups per second, the
// median of `repetitions` windows of `window` each, in these states:
//   open on the login screen at start-up, whose waves loop;
//   open on the connect screen, whose pulse plays;
//   open on the settings screen, where nothing moves;
//   closed (the pulse still playing behind the closed popup);
//   connected, closed: the duration counts every second; measured over one long window, in
//   which the settings file's replacements are counted too (inotify), as writes a minute;
// and the connect screen again while stress-ng keeps every core busy. The tunnel is the real
// helper's, running a stand-in openvpn that reports the tunnel up; the public-address service
// then answers with a server's address. The program measured is $CORVANTIS_BENCH_PROGRAM when
// set (scripts/bench sets it to the installed application when there is one), else the one
// built beside this benchmark.
// Nothing else runs the same work, so the rows have no reference. Prints one table row per
// figure (see scripts/bench).

#include "bench/BenchmarkFolder.hpp"
#include "bench/ComparisonRow.hpp"
#include "bench/ThreadCost.hpp"
#include "platform/Services.hpp"
#include "platform/assembly/application/ApplicationServices.hpp"
#include "platform/foundation/FileDescriptor.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "testbed/backend/TestBackend.hpp"
#include "testbed/desktop/DesktopApplication.hpp"
#include "testbed/desktop/DesktopProgram.hpp"
#include "testbed/desktop/VirtualDesktop.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace {

using corvantis::bench::formatted;
using corvantis::bench::ThreadCost;
using corvantis::testbed::VirtualDesktop;
using namespace std::chrono_literals;

constexpr int repetitions = 5;
constexpr auto window = 4s;
constexpr auto connectedWindow = 30s;
constexpr int arrowHeight = 8;

// Counts the times a file is replaced (renamed over) while it lives. The other half of each
// rename is watched too: inotify folds an event into an unread one just like it.
class FileReplacements {
public:
    explicit FileReplacements(const std::filesystem::path& file)
        : name_(file.filename().string()), watch_(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (::inotify_add_watch(watch_.get(), file.parent_path().c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            throw std::runtime_error("cannot watch " + file.parent_path().string());
        }
    }
    // The replacements since the last call.
    int take() {
        int count = 0;
        alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
        for (ssize_t length; (length = ::read(watch_.get(), buffer, sizeof buffer)) > 0;) {
            for (char* at = buffer; at < buffer + length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                if ((event->mask & IN_MOVED_TO) != 0 && event->len > 0 && name_ == event->name) ++count;
                at += sizeof(inotify_event) + event->len;
            }
        }
        return count;
    }

private:
    std::string name_;
    platform::foundation::FileDescriptor watch_;
};

// An openvpn that only says its tunnel is up, then waits to be ended.
std::filesystem::path standInOpenVpn() {
    const auto program = corvantis::bench::benchmarkFolder() / "openvpn";
    std::ofstream(program) << "#!/bin/sh\necho 'Initialization Sequence Completed'\nexec sleep 3600\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    return program;
}

void printShare(const std::string& state, const ThreadCost& cost, double target) {
    corvantis::bench::printRow(state + ": share of a core", formatted("%.3f %%", cost.shareOfACore), "-", "-",
                               "< " + formatted("%g %%", target), cost.shareOfACore < target);
}

}  // namespace

int main() try {
    platform::installApplicationServices();
    VirtualDesktop::Options options;
    if (const auto reason = VirtualDesktop::unavailableReason(options)) {
        std::cerr << "compare_popup_idle: " << *reason << "\n";
        return 1;
    }
    // The helper resolves the server's name itself: one this machine knows.
    auto catalogue = corvantis::testbed::BackendConfiguration::demo();
    for (auto& server : catalogue.accounts.front().servers) server.name = "localhost";
    corvantis::testbed::TestBackend backend(catalogue);
    if (!backend.start()) throw std::runtime_error("the test backend did not start");
    VirtualDesktop desktop(options);
    const char* chosen = std::getenv("CORVANTIS_BENCH_PROGRAM");
    const std::filesystem::path program = chosen != nullptr && *chosen != '\0' ? chosen : CORVANTIS_VPN_PROGRAM;
    std::cerr << "compare_popup_idle: measuring " << program.string() << "\n";
    corvantis::testbed::DesktopApplication application(
        {program,
         desktop.displayName(),
         backend.url(),
         "strip",
         {"CORVANTIS_IPIFY_URL=" + backend.url() + "ipify", "CORVANTIS_IPAPI_URL=" + backend.url() + "ipwho.is/"},
         {"--openvpn=" + standInOpenVpn().string()}});
    if (!application.waitUntilStarted())
        throw std::runtime_error("the application did not start: " + application.program().output());
    const pid_t pid = application.program().pid();

    // The popup hangs from the icon in the top-right corner.
    std::optional<VirtualDesktop::Area> popup;
    VirtualDesktop::waitUntil([&] {
        for (const auto& shown : desktop.windowsOf("corvantis-vpn")) {
            if (shown.type == "POPUP_MENU" && shown.area.width >= 250) popup = shown.area;
        }
        return popup.has_value();
    });
    if (!popup) throw std::runtime_error("the popup did not open");
    const auto click = [&](int x, int y) { desktop.click(popup->x + x, popup->y + arrowHeight + y); };
    std::this_thread::sleep_for(1s);  // the login screen has faded in
    const ThreadCost login = corvantis::bench::medianThreadCost(pid, repetitions, window);
    click(164, 92);
    desktop.type("demo@corvantis.test");
    click(164, 142);
    desktop.type("demo-password");
    desktop.key("Return");
    VirtualDesktop::waitUntil(
        [&] {
            const auto requests = backend.requests();
            return std::any_of(requests.begin(), requests.end(),
                               [](const auto& request) { return request.path == "/account/api2/me"; });
        },
        30s);
    std::this_thread::sleep_for(2s);  // the connect screen has faded in

    const ThreadCost connect = corvantis::bench::medianThreadCost(pid, repetitions, window);
    std::optional<ThreadCost> busy;
    if (corvantis::testbed::programExists("stress-ng")) {
        // One CPU hog per core for as long as the windows last; ended when it goes.
        const corvantis::testbed::DesktopProgram load({}, "stress-ng", {"--cpu", "0", "--timeout", "120s", "--quiet"});
        std::this_thread::sleep_for(1s);
        busy = corvantis::bench::medianThreadCost(pid, repetitions, window);
    } else {
        std::cerr << "compare_popup_idle: stress-ng is missing (scripts/setup installs it), so no row on a busy machine\n";
    }
    click(275, 25);  // the settings button
    std::this_thread::sleep_for(2s);
    const ThreadCost still = corvantis::bench::medianThreadCost(pid, repetitions, window);
    click(24, 26);  // back to the connect screen, then the icon closes the popup
    std::this_thread::sleep_for(1s);
    desktop.click(options.width - 11, 11);
    std::this_thread::sleep_for(1s);
    const ThreadCost closed = corvantis::bench::medianThreadCost(pid, repetitions, window);

    // Connected: the address check that follows the tunnel's start finds a server's address.
    desktop.click(options.width - 11, 11);
    std::this_thread::sleep_for(1s);
    for (int check = 0; check < 100; ++check) {
        backend.enqueueReply(corvantis::testbed::TestBackend::ipifyPath, {200, "application/json", R"({"ip": "198.51.100.10"})"});
    }
    click(150, 147);  // the connect button
    const auto settings = application.folder() / "home/.config/corvantis/com.corvantis.Corvantis.json";
    const auto textOf = [](const std::filesystem::path& file) {
        const auto text = platform::foundation::FileSystem::readFile(file);
        return text ? text.value() : std::string();
    };
    // The connected display stores the duration's start.
    if (!VirtualDesktop::waitUntil([&] { return textOf(settings).find("\"duration\"") != std::string::npos; }, 60s)) {
        throw std::runtime_error("the application did not connect: " + application.program().output() + "\nthe helper said:\n" +
                                 textOf(application.folder() / "helper.log"));
    }
    desktop.click(options.width - 11, 11);
    std::this_thread::sleep_for(1s);
    FileReplacements replacements(settings);
    const auto started = std::chrono::steady_clock::now();
    // One long window: the settings are written now and then, which the median of short windows
    // would leave out.
    const ThreadCost connectedClosed = corvantis::bench::measureThreadCost(pid, connectedWindow);
    const double writesAMinute =
        replacements.take() * 60 / std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    std::cerr << "compare_popup_idle: wake-ups per second: connect screen " << connect.wakeUpsPerSecond << ", settings screen "
              << still.wakeUpsPerSecond << ", closed " << closed.wakeUpsPerSecond << ", login screen " << login.wakeUpsPerSecond
              << "\n";
    printShare("popup closed", closed, 0.1);
    corvantis::bench::printRow("popup closed: wake-ups per second", formatted("%.1f", closed.wakeUpsPerSecond), "-", "-", "<= 2",
                               closed.wakeUpsPerSecond <= 2);
    printShare("popup open, settings screen", still, 0.5);
    printShare("popup open, connect screen pulsing", connect, 3);
    if (busy) printShare("popup open, connect screen pulsing, every core busy", *busy, 3);
    printShare("popup open, login screen's waves", login, 2);
    corvantis::bench::printRow("connected, popup closed: wake-ups per second",
                               formatted("%.1f", connectedClosed.wakeUpsPerSecond), "-", "-", "<= 2",
                               connectedClosed.wakeUpsPerSecond <= 2);
    corvantis::bench::printRow("connected, popup closed: settings file writes a minute", formatted("%.1f", writesAMinute), "-",
                               "-", "<= 12", writesAMinute <= 12);
    return 0;
} catch (const std::exception& error) {
    std::cerr << "compare_popup_idle: " << error.what() << "\n";
    return 1;
}
