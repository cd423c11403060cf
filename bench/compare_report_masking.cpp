// The main queue while the application reports a refused sign-in whose reply is 31 MiB: the
// login screen signs the demo subscriber in against the test backend (in this process), which
// refuses the profile with 31 MiB of servers in the body; the report of that failure is masked
// and sent to the backend's store endpoint, as the application does. Interleaved repetitions,
// medians:
//   ours       the longest gap between two main-queue ticks (one every 10 ms asked) from the
//              sign-in until the report has arrived: how long the screens were deaf;
//   reference  how long the masking of that report took on the reporter's queue: the gap the
//              main queue would have had, had it masked the report itself.
// Prints one table row (see scripts/bench).

#include "HelperService/CorvantisHelperController/HelperService.hpp"
#include "app/AppDelegate.hpp"
#include "app/LoginView.hpp"
#include "app/MainWindow.hpp"
#include "bench/ApplicationCrashReporting.hpp"
#include "bench/BenchmarkFolder.hpp"
#include "bench/ComparisonRow.hpp"
#include "platform/Services.hpp"
#include "platform/assembly/application/ApplicationServices.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/security/KeychainStore.hpp"
#include "platform/ui/Alert.hpp"
#include "testbed/backend/BackendConfiguration.hpp"
#include "testbed/backend/TestBackend.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using corvantis::bench::formatted;
using corvantis::bench::median;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int repetitions = 5;
constexpr double targetSeconds = 0.5;

double seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// The demo subscriber's profile refused, with about 31 MiB of servers in front of its own.
std::string largeRefusedProfile(const corvantis::testbed::BackendConfiguration& configuration) {
    auto profile = corvantis::testbed::TestBackend::profileOf(configuration.accounts.front());
    profile.update({{"error", "access_denied"}, {"message", "Account on hold"}});
    std::string body = profile.dump();
    const std::string list = "\"vpn_servers\":[";
    const std::string server =
        R"({"serverstatus":"1","country":"FR","city":"Paris","name":"fr-par.corvantis.test","address":"10.0.0.1","serverload":"12"},)";
    std::string servers;
    while (servers.size() < (31u << 20)) servers += server;
    const auto at = body.find(list);
    if (at == std::string::npos) throw std::runtime_error("the profile lists no servers");
    return body.insert(at + list.size(), servers);
}

void waitFor(platform::dispatch::MainQueue& mainQueue, const char* what, const std::function<bool()>& done) {
    if (!mainQueue.runUntil(done, 120s, platform::dispatch::MainQueue::recheckInterval))
        throw std::runtime_error(std::string("timed out waiting until ") + what);
}

}  // namespace

int main() try {
    platform::installApplicationServices();
    const auto configuration = corvantis::testbed::BackendConfiguration::demo();
    corvantis::testbed::TestBackend backend(configuration);
    if (!backend.start()) throw std::runtime_error("the test backend cannot listen");
    ::setenv("CORVANTIS_API_URL", backend.url().c_str(), 1);
    ::setenv("CORVANTIS_HELPER_SOCKET", (corvantis::bench::benchmarkFolder() / "no-helper.sock").c_str(), 1);
    ::setenv("TMPDIR", corvantis::bench::benchmarkFolder().c_str(), 1);

    const auto mainQueue = platform::dispatch::MainQueue::make();
    const auto reporter = std::make_shared<platform::crashreporting::CrashReporter>();
    platform::Services services;
    services.userDefaultsOverride =
        platform::foundation::UserDefaults::open(corvantis::bench::benchmarkFolder() / "defaults.json");
    services.keychainOverride = platform::security::KeychainStore::open(corvantis::bench::benchmarkFolder() / "keychain.json");
    services.localeOverride = std::make_shared<const platform::foundation::Locale>("en_US");
    services.mainQueueOverride = mainQueue;
    services.crashReporterOverride = reporter;
    const platform::ScopedServices scope(services);

    corvantis::bench::startApplicationCrashReporting("http://benchkey@127.0.0.1:" + std::to_string(backend.port()) + "/1");
    // Each masking's time, taken on the reporter's queue around the application's own hook.
    std::mutex mutex;
    std::vector<double> maskings;
    reporter->wrapBeforeSend([&](auto mask) {
        return [&, mask](platform::crashreporting::Event event) {
            const auto started = Clock::now();
            auto masked = mask(std::move(event));
            std::lock_guard lock(mutex);
            maskings.push_back(seconds(Clock::now() - started));
            return masked;
        };
    });
    const auto delegate = std::make_shared<corvantis::AppDelegate>();
    corvantis::AppDelegate::setShared(delegate);
    corvantis::HelperService::setShared(std::make_shared<corvantis::CorvantisHelperController>());
    auto& mainWindow = corvantis::MainWindow::shared();
    mainWindow.setup(corvantis::registerMainStoryboard());
    const auto body = largeRefusedProfile(configuration);
    std::cerr << "compare_report_masking: a refused profile of " << body.size() << " bytes\n";

    std::vector<double> gaps;
    for (int repetition = 1; repetition <= repetitions; ++repetition) {
        backend.enqueueReply("/account/api2/me", {403, "application/json", body});
        auto last = Clock::now();
        auto longestGap = Clock::duration::zero();
        mainQueue->setTicker(10ms, [&] {
            const auto now = Clock::now();
            longestGap = std::max(longestGap, now - last);
            last = now;
        });
        mainWindow.show();
        auto& login = *mainWindow.loginView;
        login.txtUsername->setStringValue("");
        login.txtPassword->setStringValue("");
        login.txtUsername->type("demo@corvantis.test\tdemo-password\r");
        waitFor(*mainQueue, "the refusal showed", [] { return !platform::ui::Alert::pendingAlerts().empty(); });
        platform::ui::Alert::pendingAlerts().front()->answer("OK");
        waitFor(*mainQueue, "the report arrived",
                [&] { return backend.crashEvents().size() == static_cast<std::size_t>(repetition); });
        mainQueue->setTicker(10ms, {});
        gaps.push_back(seconds(longestGap));
        std::lock_guard lock(mutex);
        std::cerr << "  sign-in " << repetition << ": longest main-queue gap " << formatted("%.3f s", gaps.back()) << ", masking "
                  << formatted("%.3f s", maskings.back()) << "\n";
    }
    corvantis::MainWindow::resetShared();
    corvantis::HelperService::setShared(nullptr);
    corvantis::AppDelegate::setShared(nullptr);

    const double ours = median(gaps);
    const double reference = median(maskings);
    corvantis::bench::printRow("longest main-queue gap while a refused 31 MiB reply is reported (vs its masking)",
                               formatted("%.3f s", ours), formatted("%.3f s", reference), formatted("%.2fx", ours / reference),
                               "< 0.5 s", ours < targetSeconds);
    return 0;
} catch (const std::exception& error) {
    std::cerr << "compare_report_masking: " << error.what() << "\n";
    return 1;
}
