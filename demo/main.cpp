// The furthest real flow the system can run today, reported as plain lines.
#include "HelperService/CorvantisHelperController/HelperService.hpp"
#include "PRQLogger/PRQLogger.hpp"
#include "Zip/Zip.hpp"
#include "app/ApiService.hpp"
#include "app/AppDelegate.hpp"
#include "app/Keychain.hpp"
#include "app/OpenVPNConnection.hpp"
#include "app/UserSettings.hpp"
#include "app/Validation.hpp"
#include "platform/Services.hpp"
#include "platform/assembly/application/ApplicationServices.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/dispatch/ThreadPoolQueue.hpp"
#include "platform/dispatch/Timer.hpp"
#include "platform/dispatch/WorkItem.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/FileDescriptor.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/foundation/PosixProcessLauncher.hpp"
#include "platform/foundation/ProcessRun.hpp"
#include "platform/foundation/TemporaryDirectory.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/security/KeychainStore.hpp"
#include "testbed/backend/TestBackend.hpp"
#include "testbed/helper/HelperDaemon.hpp"
#include "testbed/helper/ReachableCopy.hpp"
#include "testbed/helper/Sandbox.hpp"
#include "testbed/openvpn/OpenVpnTestbed.hpp"
#include "testbed/openvpn/ServerNameInHosts.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using platform::Services;
using platform::dispatch::DispatchQueue;
using platform::dispatch::Timer;
using platform::dispatch::WorkItem;
using platform::foundation::DateFormatter;
using platform::foundation::UserDefaults;

namespace {

// The demo cannot go on without what it sets up: a failure ends it with the reason.
void orExit(const platform::foundation::Expected<void>& done) {
    // std::exit ends the process without unwinding this stack, so the caller's scoped objects are
    // not destroyed on this path.
    if (done) return;
    std::cerr << "demo: " << done.error().message << "\n";
    std::exit(1);
}

// The application's console lines (helper client, OpenVPN set-up), each marked as such.
class LabelledConsole final : public platform::foundation::Console {
public:
    // Splits the message so every line, not just the first, carries the mark. The lock keeps the
    // lines of concurrent callers from interleaving.
    void log(const std::string& message) override {
        std::istringstream lines(message);
        std::lock_guard lock(mutex_);
        for (std::string line; std::getline(lines, line);) std::cerr << "app console: " << line << "\n";
        // Flushed at once, so these lines keep their place relative to the helper's and the
        // program's own output.
        std::cerr << std::flush;
    }

private:
    std::mutex mutex_;
};

// While it lives, standard error goes into `file`: a helper started meanwhile writes its own lines
// there, to be shown marked as the helper's afterwards.
class StandardErrorInto {
public:
    // saved_ keeps a duplicate of the current standard error, so the destructor can put it back.
    // The file is created or truncated, with mode 0600.
    explicit StandardErrorInto(const std::filesystem::path& file)
        : saved_(::dup(STDERR_FILENO)), target_(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)) {
        // Flushes output buffered so far to the old destination first, so no earlier lines end up
        // in the file.
        std::cerr << std::flush;
        // dup2 clears FD_CLOEXEC on its copy, so a child started meanwhile inherits descriptor 2
        // pointing at the file, while target_ itself is not inherited. If the open failed,
        // standard error is left as it was.
        if (target_.get() >= 0) ::dup2(target_.get(), STDERR_FILENO);
    }
    ~StandardErrorInto() {
        // Flushes what was written during the redirect into the file before descriptor 2 points
        // back at the saved one.
        std::cerr << std::flush;
        ::dup2(saved_.get(), STDERR_FILENO);
    }
    // Copies are deleted, so only one object restores the saved descriptor for each redirect.
    StandardErrorInto(const StandardErrorInto&) = delete;
    StandardErrorInto& operator=(const StandardErrorInto&) = delete;

private:
    platform::foundation::FileDescriptor saved_;
    platform::foundation::FileDescriptor target_;
};

// Returns an empty string for an unreadable file. Callers compare the text or pass it to atoi,
// which yields 0 for it.
std::string fileText(const std::filesystem::path& path) {
    const auto content = platform::foundation::FileSystem::readFile(path);
    return content ? content.value() : std::string();
}

void printMarked(const std::string& text, const std::string& mark) {
    std::istringstream lines(text);
    // Puts the mark before each line; empty text prints nothing.
    for (std::string line; std::getline(lines, line);) std::cout << mark << line << "\n";
}

// The helper's own lines. openvpn's output until the tunnel is up, which the helper passes on
// line by line, is left out: its reply carried that whole, and the application's console has
// shown it already. The errors of steps that the demo does not use are said to be so.
void printHelperLines(const std::string& text) {
    constexpr std::string_view openVpnOutput = "OpenVPN: ";
    constexpr std::string_view connected = "OpenVPN Connected";
    constexpr std::string_view noL2tp = "the L2TP clean-up of every disconnect; the demo made no L2TP service to remove";
    const std::pair<std::string_view, std::string_view> unusedSteps[] = {{"L2TP disconnect error", noL2tp},
                                                                         {"Error removing L2TP entry", noL2tp},
                                                                         {"SCPreferencesCommitChanges error", noL2tp},
                                                                         {"SCPreferencesApplyChanges error", noL2tp}};
    std::vector<std::string> lines;
    std::istringstream input(text);
    for (std::string line; std::getline(input, line);) lines.push_back(std::move(line));
    // openvpn's lines before the helper said connected, with the helper's own in between.
    const auto reported = std::find_if(lines.begin(), lines.end(), [&](const auto& line) { return line.starts_with(connected); });
    const auto shownAlready = [&](std::size_t index) {
        return lines[index].starts_with(openVpnOutput) && lines.begin() + static_cast<long>(index) < reported;
    };
    // Counted in advance, so the single note printed in place of the first omitted line can give
    // the total. For example, 12 openvpn lines before the connected line produce one note saying
    // 12 lines.
    std::size_t leftOut = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) leftOut += shownAlready(index) ? 1 : 0;
    bool noted = false;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        if (shownAlready(index)) {
            // std::exchange returns the old flag and sets it, so the note appears only once,
            // however many lines are skipped.
            if (!std::exchange(noted, true)) {
                std::cout << "helper: (openvpn's output until the tunnel was up, " << leftOut
                          << " lines, as the application's console showed it)\n";
            }
            continue;
        }
        std::cout << "helper: " << lines[index];
        // Only the first matching prefix adds its note; a line that matches none is printed plain.
        for (const auto& [start, why] : unusedSteps) {
            if (lines[index].starts_with(start)) {
                std::cout << "   [not a fault: " << why << "]";
                break;
            }
        }
        std::cout << "\n";
    }
}

int reportPlatformCore() {
    const DateFormatter logDate("yyyy-MM-dd HH:mm:ss.SSS");
    const auto clock = Services::current().clock();
    std::cout << "run loop demo starts at " << logDate.string(clock->wallNow()) << "\n";

    const auto temporary = platform::foundation::privateTemporaryDirectory();
    if (!temporary) {
        std::cerr << "private temporary folder: " << temporary.error().message << "\n";
        return 1;
    }
    std::cout << "private temporary folder: " << temporary.value().string() << "\n";

    // The demo's settings live in its private folder, apart from the user's own.
    const auto defaults = UserDefaults::open(temporary.value() / "demo-settings.json");
    // A settings file that could not be loaded is reported, but the run goes on.
    if (const auto problem = defaults->loadProblem()) std::cout << "settings: " << problem->message << "\n";
    // Reads the stored count, adds one and writes it back, so each run shows a number one higher
    // than the last.
    const long long runs = defaults->integer("demoRuns") + 1;
    if (const auto stored = defaults->set(runs, "demoRuns"); !stored) {
        std::cerr << "settings: " << stored.error().message << "\n";
        return 1;
    }
    std::cout << "demo settings file: " << defaults->file().string() << " (demo run " << runs << ")\n";

    // Work on the run loop: a repeating timer, a delayed block, a cancelled one, and background
    // work that reports back to the main queue.
    const auto main = Services::current().mainQueue();
    const auto started = clock->now();
    auto since = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - started).count(); };
    int ticks = 0;
    // The timer repeats every 100 ms and invalidates itself on its third tick, so the ticks come
    // at about 100, 200 and 300 ms.
    Timer::scheduledTimer(100ms, true, [&](Timer& timer) {
        std::cout << "timer tick " << ++ticks << " after " << since() << " ms\n";
        if (ticks == 3) timer.invalidate();
    });
    auto cancelled = WorkItem::make([] { std::cout << "this line never appears\n"; });
    // The item is cancelled right after being scheduled for 150 ms, so its block never runs.
    main->asyncAfter(150ms, cancelled);
    cancelled->cancel();
    // The global queue's label is read on the background thread and carried to the main queue by
    // value. `since` is taken by reference, which holds because main->run() below returns only
    // after stop, while this frame still lives.
    DispatchQueue::global()->async([main, &since] {
        const auto label = DispatchQueue::global()->label();
        main->async([label, &since] { std::cout << "background work on " << label << " reported after " << since() << " ms\n"; });
    });
    // At 450 ms the other work has run: the ticks by about 300 ms and the cancelled slot at 150
    // ms. So stopping here ends the loop with nothing left pending.
    main->asyncAfter(450ms, [&] {
        std::cout << "delayed block after " << since() << " ms; stopping the run loop\n";
        main->stop();
    });
    // Blocks this thread serving the main queue until stop is called in the delayed block.
    main->run();
    std::cout << "run loop demo ends at " << logDate.string(clock->wallNow()) << "\n";
    return 0;
}

// Packs a folder of log files the way the log export does, then unpacks and compares it.
int reportZipRoundTrip() {
    namespace fs = std::filesystem;
    using corvantis::zip::Zip;
    using platform::foundation::Url;
    const auto temporary = platform::foundation::privateTemporaryDirectory();
    if (!temporary) return 1;
    const fs::path work = temporary.value() / "corvantis-demo-zip";
    // Leftovers from an earlier run are removed, so the files and the archive come only from this
    // run.
    fs::remove_all(work);
    fs::create_directories(work / "CorvantisLogs");
    // Two files of 2000 and 4000 lines, so they differ in size.
    for (int file = 1; file <= 2; ++file) {
        std::ofstream log(work / "CorvantisLogs" / ("CorvantisVPN_demo" + std::to_string(file) + ".log"));
        for (int line = 0; line < 2000 * file; ++line) log << "2026-01-01 12:00:00.000 [Info] [main] demo line " << line << "\n";
    }
    // The archive name carries the current minute as day, month, year, hour and minute.
    const Url archive = Url::fileUrl(
        (work / ("CorvantisVPN_" + DateFormatter("ddMMyyyyHHmm").string(Services::current().clock()->wallNow()) + ".zip"))
            .string());
    try {
        std::cout << "zip: packing " << (work / "CorvantisLogs").string() << "; progress reported at";
        Zip::zipFiles({Url::fileUrl((work / "CorvantisLogs").string())}, archive, std::nullopt,
                      corvantis::zip::ZipCompression::DefaultCompression,
                      [](double fraction) { std::cout << " " << static_cast<int>(fraction * 100 + 0.5) << "%"; });
        std::cout << "\nzip: " << archive.path() << " holds " << fs::file_size(archive.path()) << " bytes\n";
        int unpacked = 0;
        Zip::unzipFile(archive, Url::fileUrl((work / "unpacked").string()), true, std::nullopt, {},
                       [&](const Url&) { ++unpacked; });
        // The folder itself was packed, so its entries unpack under unpacked/CorvantisLogs. Only
        // the larger file's size is compared.
        const bool same = fs::file_size(work / "unpacked" / "CorvantisLogs" / "CorvantisVPN_demo2.log") ==
                          fs::file_size(work / "CorvantisLogs" / "CorvantisVPN_demo2.log");
        std::cout << "zip: unpacked " << unpacked << " files again, " << (same ? "same sizes" : "SIZES DIFFER") << "\n";
    } catch (const corvantis::zip::ZipError& error) {
        std::cerr << "zip: " << error.description() << "\n";
        return 1;
    }
    fs::remove_all(work);
    return 0;
}

// The default logger set up as the application does at launch: the console and a log file per
// run, "CorvantisVPN_<ddMMyyyyHHmm>.log" in "CorvantisLogs" under the private temporary folder.
int writeThroughTheDefaultLogger() {
    const auto temporary = platform::foundation::privateTemporaryDirectory();
    if (!temporary) {
        std::cerr << "private temporary folder: " << temporary.error().message << "\n";
        return 1;
    }
    const auto folder = temporary.value() / "CorvantisLogs";
    // Mode 0700 keeps the log folder to the running user.
    if (const auto made = platform::foundation::FileSystem::createDirectories(folder, 0700); !made) {
        std::cerr << "log folder: " << made.error().message << "\n";
        return 1;
    }
    const DateFormatter fileDate("ddMMyyyyHHmm");
    const auto logFile = folder / ("CorvantisVPN_" + fileDate.string(Services::current().clock()->wallNow()) + ".log");
    // The logger is set to the debug level and given the per-run log file.
    prq::setup(prq::Level::debug, false, true, true, true, true, true, true, logFile);

    prq::info([] { return "Corvantis VPN demo is logging"; });
    std::atomic<int> evaluated = 0;
    // Counts calls of the closure, so the printed number shows whether a message for a level that
    // is not taken gets built at all.
    prq::verbose([&] {
        ++evaluated;
        return "below the level: never built";
    });
    // A closure may yield a list of strings instead of one string.
    prq::warning([] { return std::vector<std::string>{"de-fra-01", "nl-ams-02"}; });
    const auto background = platform::dispatch::ThreadPoolQueue::serial("com.corvantis.demo.background");
    // sync waits for the block, so its line is logged before the step prints its summary.
    background->sync([] { prq::debug([] { return "a line from a background queue"; }); });

    std::cout << "messages built for a level nobody takes: " << evaluated << "\n";
    std::cout << "log file: " << logFile.string() << "\n";
    return 0;
}

// Waits on the run loop for a backend result that arrives on the main queue.
template <class Result>
std::optional<Result> awaitResult(const std::function<void(std::function<void(Result)>)>& start) {
    // start receives a callback that stores the value. The run loop then serves the main queue
    // until the value is there or 30 seconds pass, and nullopt means no answer in that time.
    std::optional<Result> result;
    start([&](Result value) { result = std::move(value); });
    Services::current().mainQueue()->runUntil([&] { return result.has_value(); }, 30s);
    return result;
}

struct DeviceResult {
    bool success;
    std::string message;
    std::string deviceId;
};

std::optional<DeviceResult> getDeviceId() {
    return awaitResult<DeviceResult>([](auto done) {
        corvantis::UserSettings::getDeviceId([done](bool success, const std::string& message, const std::string& id) {
            done(DeviceResult{success, message, id});
        });
    });
}

void reportDevice(const std::string& step, const std::optional<DeviceResult>& result) {
    // Three outcomes: no answer in time, success with the id and any message the backend gave, or
    // failure with the backend's message.
    if (!result) {
        std::cout << step << ": no answer from the backend\n";
    } else if (result->success) {
        std::cout << step << ": device id " << result->deviceId
                  << (result->message.empty() ? "" : " (the backend had said \"" + result->message + "\")") << "\n";
    } else {
        std::cout << step << ": failed with \"" << result->message << "\"\n";
    }
}

struct LoginResult {
    bool success;
    bool isEmailConfirmed;
    bool isVpnActive;
    bool isDnsActive;
    std::string message;
};

// Signs in with the test backend's demo account through the real client (password grant,
// device registration and validation, product list, profile) and shows what the login leaves:
// the requests the backend saw, the plan and the cities of each country.
int reportLogin(corvantis::testbed::TestBackend& backend) {
    const auto delegate = std::make_shared<corvantis::AppDelegate>();
    // Made shared before the login, so the client's code, which reaches the delegate through
    // setShared, fills this one.
    corvantis::AppDelegate::setShared(delegate);
    // Clears the backend's request list, so the listing below shows only this login's requests.
    backend.clearRequests();
    const auto result = awaitResult<LoginResult>([](auto done) {
        corvantis::ApiService::checkLoginData("demo@corvantis.test", "demo-password",
                                              [done](bool success, bool email, bool vpn, bool dns, const std::string& message) {
                                                  done(LoginResult{success, email, vpn, dns, message});
                                              });
    });
    // A login counts only if it succeeded and left the list of cities, which the country summary
    // below needs.
    if (!result || !result->success || !delegate->allCities) {
        std::cerr << "login: " << (result ? "failed with \"" + result->message + "\"" : "no answer from the backend") << "\n";
        return 1;
    }
    std::cout << "login: signed in as " << corvantis::UserSettings::email().value_or("?")
              << " (e-mail confirmed: " << (result->isEmailConfirmed ? "yes" : "no")
              << ", VPN: " << (result->isVpnActive ? "active" : "inactive") << ")\n";
    std::cout << "login: the backend received\n";
    for (const auto& request : backend.requests()) {
        // Password and refresh requests name their grant in the form body; the listing adds it, as
        // in "(password grant)".
        const auto grant = corvantis::testbed::FormBody::value(request.form, "grant_type");
        std::cout << "  " << request.method << " " << request.target << (grant ? " (" + *grant + " grant)" : "") << "\n";
    }
    std::cout << "plan: " << corvantis::UserSettings::plan().value_or("(none)") << "\n";

    // The list is sorted by name, so each country's cities stand together.
    std::vector<std::pair<std::string, int>> countries;
    for (const auto& city : *delegate->allCities) {
        // The country is the text before " - ". "Germany - Berlin" gives "Germany", and a name
        // without the separator is kept whole, because find returns npos.
        const auto name = city->name->substr(0, city->name->find(" - "));
        // A new entry starts whenever the name changes, so the counts hold only for a list sorted
        // by name.
        if (countries.empty() || countries.back().first != name) countries.emplace_back(name, 0);
        ++countries.back().second;
    }
    std::cout << "cities: " << delegate->allCities->size() << " in " << countries.size() << " countries\n";
    for (const auto& [country, count] : countries)
        std::cout << "  " << country << ": " << count << (count == 1 ? " city\n" : " cities\n");
    // The message is built in a closure, so it is formed only if the logger takes the level.
    delegate->logger->info([&] {
        return "Signed in; plan " + corvantis::UserSettings::plan().value_or("(none)") + ", " +
               std::to_string(delegate->allCities->size()) + " cities";
    });
    return 0;
}

// The backend client against the local test backend: a login, re-registration of a device the
// backend forgot, a maintenance reply, the keychain item and the login form's checks. Its
// settings and keychain live in the private temporary folder, apart from the user's own.
int reportBackendClient(const std::filesystem::path& folder) {
    corvantis::testbed::TestBackend backend;
    // The backend runs until this function returns; an error in starting it ends the step with 1.
    if (auto started = backend.start(); !started) {
        std::cerr << "test backend: " << started.error().message << "\n";
        return 1;
    }
    ::setenv("CORVANTIS_API_URL", backend.url().c_str(), 1);
    std::cout << "test backend listening on " << backend.url() << "\n";

    auto demoProfile = platform::Services::current();
    // A copy of the current services with settings and keychain files in the private folder, so
    // the client's writes do not touch the user's own.
    demoProfile.userDefaultsOverride = UserDefaults::open(folder / "demo-settings.json");
    demoProfile.keychainOverride = platform::security::KeychainStore::open(folder / "demo-keychain.json");
    // The stored device id is removed first, so the login starts with no device of its own.
    orExit(demoProfile.userDefaultsOverride->removeObject("deviceId"));
    // The profile is active until this function returns, on every path, including the early return
    // after a failed login.
    platform::ScopedServices scope(std::move(demoProfile));

    if (const int failed = reportLogin(backend)) return failed;
    // The backend forgets every device it has registered, so the next request for the device id
    // has to register it again.
    backend.forgetDevices();
    reportDevice("after the backend forgot the device", getDeviceId());
    // Maintenance mode is set for one request and then cleared. The count that follows covers
    // every request since the login.
    backend.setFailureMode(corvantis::testbed::TestBackend::FailureMode::maintenance);
    reportDevice("backend under maintenance", getDeviceId());
    backend.setFailureMode(corvantis::testbed::TestBackend::FailureMode::none);
    std::cout << "requests the backend received: " << backend.requests().size() << "\n";

    corvantis::UserSettings::setSavedOpenVPNPort(corvantis::OpenVPNPort::TCP);  // logged by the settings store
    std::cout << "settings: OpenVPN over " << rawValue(corvantis::UserSettings::savedOpenVPNPort()) << "\n";
    const auto reference = corvantis::Keychain::passwordForVPNID("com.corvantis.password");
    std::cout << "keychain: the login filed the VPN password under \"com.corvantis.password\", reference "
              << reference.value_or("(none)") << "\n";

    auto& validation = corvantis::Validation::shared();
    // Three cases, each validated with both fields together: a valid pair, an address without a
    // dotted domain, and a password that is too short.
    for (const auto& [email, password] : {std::pair{"demo@corvantis.test", "demo-password"},
                                          {"demo@corvantis", "demo-password"},
                                          {"demo@corvantis.test", "short"}}) {
        const bool valid =
            validation.validate({{corvantis::ValidationType::email, email}, {corvantis::ValidationType::password, password}});
        std::cout << "login form: " << email << " / " << password << (valid ? " passes" : " is refused") << "\n";
    }
    return 0;
}

// The application's own connection path, without its screens, against the testbed: signs in at
// a test backend that serves the testbed's client profile, builds the OpenVPN configuration the
// way the application does and asks the real helper (in the client namespace) through the real
// client to bring the tunnel up, then ends it with terminateAllVpnConnections.
class TunnelDemo {
    // The resolver file as it stands before the tunnel. runWith waits until the file's text equals
    // this again once the tunnel has ended.
    static constexpr const char* resolverBefore = "nameserver 198.51.100.1\n";
    // The testbed's server as the backend names it; the hosts file of the sandbox's own mount
    // namespace answers the name.
    static constexpr const char* serverName = corvantis::testbed::OpenVpnTestbed::serverName;

public:
    TunnelDemo(const std::filesystem::path& folder, const corvantis::testbed::OpenVpnTestbed& testbed)
        : folder_(folder), testbed_(testbed) {}

    int run() {
        auto configuration = corvantis::testbed::BackendConfiguration::demo();
        const auto profile = platform::foundation::FileSystem::readFile(testbed_.profileTemplate());
        if (!profile) return fail(profile.error().message);
        // Both the TCP and the UDP profile get the testbed's profile, so the connection uses it
        // whichever port is saved.
        configuration.tcpConfig = configuration.udpConfig = profile.value();
        // The testbed's server, named by its host name as every backend names its servers.
        auto& account = configuration.accounts.front();
        account.vpnPassword = testbed_.options().password;
        account.servers.push_back({"NL", "Testbed", serverName, corvantis::testbed::OpenVpnTestbed::serverAddress});
        // Binds the server's name in the sandbox's hosts file, as the comments above say, so the
        // client resolves the name to the testbed server.
        auto named = corvantis::testbed::ServerNameInHosts::bind(folder_);
        if (!named) return fail(named.error().message);
        std::cout << "openvpn: the server is named " << serverName << ", which the resolver of the demo's sandbox answers with "
                  << corvantis::testbed::OpenVpnTestbed::serverAddress << "\n";
        corvantis::testbed::TestBackend backend(configuration);
        if (auto started = backend.start(); !started) return fail(started.error().message);
        ::setenv("CORVANTIS_API_URL", backend.url().c_str(), 1);

        // The configuration, holding the account's key material, goes with the demo's folder.
        ::setenv("TMPDIR", folder_.c_str(), 1);
        const auto socket = folder_ / "helper.sock";
        ::setenv("CORVANTIS_HELPER_SOCKET", socket.c_str(), 1);
        // The helper gets an empty configuration file, created with mode 0600.
        orExit(platform::foundation::FileSystem::writeFileAtomically(folder_ / "helper.conf", "", 0600));
        // The client namespace's resolver configuration, as a LAN's DHCP would have written it.
        orExit(platform::foundation::FileSystem::writeFileAtomically(folder_ / "resolv.conf", resolverBefore, 0644));
        const auto path = [&](const char* name) { return (folder_ / name).string(); };
        // No systemd here: a stand-in starts the kill-switch guard's unit as systemd would.
        orExit(platform::foundation::FileSystem::writeFileAtomically(folder_ / "systemctl", fileText(CORVANTIS_GUARD_SYSTEMCTL),
                                                                     0755));
        // Optional so the helper is started inside the braces, while standard error goes to
        // helper.log, yet lives on after them. The redirect ends with the block, but the helper
        // keeps the file as its standard error.
        std::optional<corvantis::testbed::HelperDaemon> helper;
        {
            const StandardErrorInto helperLog(folder_ / "helper.log");
            // Every file the helper keeps on the system's behalf stays in the demo's folder.
            auto options = corvantis::testbed::HelperDaemon::privateFilesIn(folder_);
            options.insert(options.end(), {"--config", path("helper.conf"), "--bundle-resources", testbed_.bundle().string(),
                                           "--systemctl", path("systemctl")});
            // The helper is started on the demo's socket, in the client namespace, with its
            // private files and the systemctl script from the demo's folder.
            helper.emplace(CORVANTIS_HELPER_PROGRAM, socket, options, testbed_.inClientNamespace());
        }
        std::cout << "openvpn: the real helper runs as root in the client namespace; its own lines follow the step, "
                     "marked \"helper:\"\n";
        std::cout << "openvpn: the application's console marks each OpenVPN step with the time it ran "
                     "(\"app console: OpenVPN Connection: <time>\")\n";
        const int status = runWith(*helper);
        // The helper is stopped before its log is read, so helper.log is complete when printed.
        helper.reset();
        // The guard outlives the helper, as its unit does; the demo's ends here.
        if (const int guard = std::atoi(fileText(folder_ / "guard.pid").c_str()); guard > 0) ::kill(guard, SIGTERM);
        printMarked(fileText(folder_ / "guard.log"), "guard: ");
        const auto helperLines = platform::foundation::FileSystem::readFile(folder_ / "helper.log");
        // If the log cannot be read, its error message goes through the same printing.
        printHelperLines(helperLines ? helperLines.value() : helperLines.error().message);
        return status;
    }

private:
    int runWith(const corvantis::testbed::HelperDaemon&) {
        auto application = platform::Services::current();
        application.userDefaultsOverride = UserDefaults::open(folder_ / "settings.json");
        application.keychainOverride = platform::security::KeychainStore::open(folder_ / "keychain.json");
        application.mainBundleOverride = std::make_shared<platform::foundation::Bundle>(folder_, testbed_.bundle());
        // The application's settings, keychain and bundle come from the demo's folder for the
        // scope of this call, apart from the earlier step's files.
        platform::ScopedServices scope(std::move(application));
        const auto delegate = std::make_shared<corvantis::AppDelegate>();
        delegate->helper = std::make_shared<corvantis::CorvantisHelperController>();
        corvantis::AppDelegate::setShared(delegate);
        // The same controller serves as the delegate's helper and as the shared helper service.
        corvantis::HelperService::setShared(delegate->helper);

        // Fixed order: sign in, connect, engage and release the kill switch, then end the tunnel.
        // The first failing step returns its status and skips the rest.
        if (const int failed = signIn()) return failed;
        if (const int failed = connect(*delegate)) return failed;
        if (const int failed = engageAndReleaseTheKillSwitch(*delegate)) return failed;
        delegate->helper->terminateAllVpnConnections();
        // Until the tunnel's device has left the routes.
        Services::current().mainQueue()->runUntil([&] { return testbed_.clientRoutes().find("tun0") == std::string::npos; }, 20s,
                                                  platform::dispatch::MainQueue::recheckInterval);
        std::cout << "openvpn: terminateAllVpnConnections sent; routes in the client namespace now:\n" << testbed_.clientRoutes();
        // Waits up to 10 seconds for the resolver file to equal its text from before the tunnel,
        // exactly.
        Services::current().mainQueue()->runUntil([&] { return fileText(folder_ / "resolv.conf") == resolverBefore; }, 10s,
                                                  platform::dispatch::MainQueue::recheckInterval);
        printMarked(fileText(folder_ / "resolv.conf"), "openvpn: the resolver file once the tunnel has ended: ");
        return 0;
    }

    static int fail(const std::string& why) {
        std::cerr << "openvpn: " << why << "\n";
        return 1;
    }

    int signIn() const {
        const auto result = awaitResult<LoginResult>([](auto done) {
            corvantis::ApiService::checkLoginData(
                "demo@corvantis.test", "demo-password",
                [done](bool success, bool email, bool vpn, bool dns, const std::string& message) {
                    done(LoginResult{success, email, vpn, dns, message});
                });
        });
        if (!result || !result->success) return fail("the sign-in failed");
        // The server is chosen by name, so the connection depends on the hosts entry bound in run.
        corvantis::UserSettings::setHostname(std::string(serverName));
        std::cout << "openvpn: signed in at the test backend; server " << corvantis::UserSettings::serverName().value_or("?")
                  << " (" << corvantis::UserSettings::hostname().value_or("?") << "), OpenVPN over "
                  << rawValue(corvantis::UserSettings::savedOpenVPNPort()) << "\n";
        return 0;
    }

    int connect(const corvantis::AppDelegate& delegate) const {
        const auto connected = awaitResult<bool>([](auto done) {
            corvantis::OpenVPNConnection().connectUsingServerAddress(
                corvantis::UserSettings::hostname(), corvantis::UserSettings::email(), corvantis::UserSettings::vpnPassword(),
                [done](corvantis::OpenVpnStartAnswer answer) { done(answer.connected); });
        });
        // The path is printed whether or not the connection succeeded.
        const auto written = corvantis::OpenVPNConnection::configurationPath();
        std::cout << "openvpn: configuration written to " << (written ? written->string() : "(nowhere)") << "\n";
        // nullopt means the helper gave no answer within awaitResult's 30 seconds.
        if (!connected) return fail("no answer from the helper");
        std::cout << "openvpn: the helper answered " << (*connected ? "connected" : "not connected") << "; tunnel gateway "
                  << delegate.openVpnGateway.value_or("(none)") << "\n";
        std::cout << "openvpn: routes in the client namespace while connected:\n" << testbed_.clientRoutes();
        // Names go through the tunnel, to the name server its server pushed.
        printMarked(fileText(folder_ / "resolv.conf"), "openvpn: the resolver file while connected: ");
        if (!*connected) return 1;
        // If the delegate learned no gateway, the testbed's own tunnel gateway is pinged.
        return pingThroughTheTunnel(delegate.openVpnGateway.value_or(corvantis::testbed::OpenVpnTestbed::tunnelGateway));
    }

    // The application's route control engages the kill switch (the guard installed by the
    // helper, the default route gone) and releases it, with the guard's table after each.
    int engageAndReleaseTheKillSwitch(corvantis::AppDelegate& delegate) const {
        const auto main = Services::current().mainQueue();
        // Waits up to 10 seconds for the application to learn its gateway; without one, the kill
        // switch cannot be engaged.
        main->runUntil([&] { return delegate.gateway.has_value(); }, 10s);
        if (!delegate.gateway) return fail("the application found no gateway");
        bool engaged = false;
        // Any completion counts as engaged, whatever the callback's flag. The guard's table
        // decides below.
        delegate.removeDefaultRoute([&](bool) { engaged = true; });
        // Waits for both the callback and a guard table that shows "policy drop;", polling for up
        // to 20 seconds.
        main->runUntil([&] { return engaged && guardTable().find("policy drop;") != std::string::npos; }, 20s,
                       platform::dispatch::MainQueue::recheckInterval);
        std::cout << "kill switch: engaged by the application through the gateway " << *delegate.gateway
                  << "; routes in the client namespace:\n"
                  << testbed_.clientRoutes() << "kill switch: the guard's table while engaged:\n"
                  << guardTable();
        // Checked again, because runUntil also returns on timeout.
        if (guardTable().find("policy drop;") == std::string::npos) return fail("the guard does not hold traffic back");
        std::cout << "kill switch: the server's name gave the endpoint the guard lets out; traffic while engaged:\n";
        // The tunnel must still carry traffic while the kill switch holds everything else back.
        if (const int failed =
                pingThroughTheTunnel(delegate.openVpnGateway.value_or(corvantis::testbed::OpenVpnTestbed::tunnelGateway))) {
            return failed;
        }
        delegate.restoreDefaultRoute();
        // Waits up to 20 seconds for the guard to show "policy accept;".
        main->runUntil([&] { return guardTable().find("policy accept;") != std::string::npos; }, 20s,
                       platform::dispatch::MainQueue::recheckInterval);
        std::cout << "kill switch: released by the application; routes in the client namespace:\n"
                  << testbed_.clientRoutes() << "kill switch: the guard's table once released:\n"
                  << guardTable();
        if (guardTable().find("policy accept;") == std::string::npos) return fail("the guard still holds traffic back");
        return 0;
    }

    std::string guardTable() const {
        // Lists the guard's nftables table inside the client namespace through ip netns exec.
        const auto run = platform::foundation::runToEnd(
            *platform::foundation::PosixProcessLauncher::shared(),
            {"/sbin/ip",
             {"netns", "exec", "corvantis-vpn-client", "/usr/sbin/nft", "list", "table", "inet", "corvantis_guard"},
             {}});
        // The fallback text holds neither policy string, so a missing table fails both kill-switch
        // checks.
        return run && run.value().exit.succeeded() ? run.value().standardOutput : "(no guard table)\n";
    }

    // Packets through the tunnel: its far end is reachable only over tun0.
    int pingThroughTheTunnel(const std::string& farEnd) const {
        // The client-namespace command's first element is dropped, and /sbin/ip is passed as the
        // program with the rest as its arguments. ping sends 3 packets 0.2 s apart and waits up to
        // 2 s for each reply.
        auto command = testbed_.inClientNamespace({"/usr/bin/ping", "-n", "-c", "3", "-i", "0.2", "-W", "2", farEnd});
        const std::filesystem::path ip = "/sbin/ip";
        command.erase(command.begin());
        const auto run = platform::foundation::runToEnd(*platform::foundation::PosixProcessLauncher::shared(), {ip, command, {}});
        if (!run) return fail("ping: " + run.error().message);
        std::cout << "openvpn: ping through the tunnel to its far end " << farEnd << ":\n";
        std::istringstream lines(run.value().standardOutput);
        for (std::string line; std::getline(lines, line);) {
            // Only ping's summary lines are shown: the packet counts and the line that starts with
            // "rtt".
            if (line.find("transmitted") != std::string::npos || line.starts_with("rtt")) std::cout << "  " << line << "\n";
        }
        if (!run.value().exit.succeeded()) return fail("no reply came back through the tunnel");
        return 0;
    }

    const std::filesystem::path folder_;
    // A reference, so the testbed must outlive the demo; runOpenVpnTunnel resets it only after run
    // returns.
    const corvantis::testbed::OpenVpnTestbed& testbed_;
};

// The corvantis-vpn program as a user starts it, against a test backend and the real helper on a
// socket of the demo's own: launch lines, the main window set up, a clean end on SIGTERM.
class ApplicationStartDemo {
public:
    explicit ApplicationStartDemo(std::filesystem::path folder) : folder_(std::move(folder)) {}

    int run() {
        namespace fs = std::filesystem;
        // The user ID named nobody in the code; the application runs as it.
        constexpr uid_t nobody = 65534;
        ::chmod(folder_.c_str(), 0755);
        for (const char* owned : {"home", "tmp"}) {
            fs::create_directories(folder_ / owned);
            // home and tmp belong to nobody, with mode 0700. A failed chown ends the step.
            if (::chown((folder_ / owned).c_str(), nobody, nobody) != 0) return fail("cannot hand a folder to the user nobody");
            ::chmod((folder_ / owned).c_str(), 0700);
        }
        corvantis::testbed::TestBackend backend;
        if (auto started = backend.start(); !started) return fail(started.error().message);

        // The user runs a copy of the bundle: the build tree may lie where only root can reach.
        const auto copy = corvantis::testbed::ReachableCopy::in(folder_ / "bundle");
        if (!copy) return fail(copy.error().message);
        const auto copied = copy.value().bundle(CORVANTIS_VPN_PROGRAM, CORVANTIS_HELPER_PROGRAM);
        if (!copied) return fail(copied.error().message);
        const fs::path application = copied.value();

        // The helper keeps its root actions inside the demo's folder: routes are only recorded.
        namespace FileSystem = platform::foundation::FileSystem;
        orExit(FileSystem::writeFileAtomically(folder_ / "helper.conf", "", 0600));
        orExit(FileSystem::writeFileAtomically(folder_ / "resolv.conf", "nameserver 192.168.1.1\n", 0644));
        // A script that replaces ip and only appends its arguments to ip.log, so the helper's
        // route commands are recorded, not carried out.
        orExit(FileSystem::writeFileAtomically(folder_ / "ip", "#!/bin/sh\necho \"$*\" >> \"" + path("ip.log") + "\"\n", 0755));
        std::optional<corvantis::testbed::HelperDaemon> helper;
        {
            const StandardErrorInto helperLog(folder_ / "helper.log");
            auto options = corvantis::testbed::HelperDaemon::privateFilesIn(folder_);
            options.insert(options.end(),
                           {"--config", path("helper.conf"), "--allow-uid=" + std::to_string(nobody), "--ip=" + path("ip"),
                            "--bundle-resources=" + (application.parent_path() / "Resources").string()});
            helper.emplace(CORVANTIS_HELPER_PROGRAM, folder_ / "helper.sock", options);
        }
        ::chmod(path("helper.sock").c_str(), 0666);  // the helper itself decides whom it serves
        // The installed helper is the application's own copy, so start-up finds nothing to install.
        fs::create_directories(folder_ / "units");
        // The unit's ExecStart names the helper inside the copied bundle, so start-up finds the
        // installed helper identical to its own.
        orExit(FileSystem::writeFileAtomically(
            folder_ / "units" / "com.corvantis.CorvantisHelper.service",
            "[Service]\nExecStart=" +
                (application.parent_path() / "Contents/Library/LaunchServices/com.corvantis.CorvantisHelper").string() + "\n",
            0644));
        // Beside the unit, the installed helper's configuration, which says whom it serves.
        orExit(FileSystem::writeFileAtomically(folder_ / "units" / "com.corvantis.CorvantisHelper.conf",
                                               "allow-uid = " + std::to_string(nobody) + "\n", 0644));

        // setpriv switches the real and effective user and group IDs to nobody and clears the
        // extra groups. env then sets the home, configuration, temporary and service locations
        // before starting the program.
        std::vector<std::string> arguments{
            "--reuid=" + std::to_string(nobody),
            "--regid=" + std::to_string(nobody),
            "--clear-groups",
            "/usr/bin/env",
            "HOME=" + path("home"),
            "XDG_CONFIG_HOME=" + path("home") + "/.config",
            "TMPDIR=" + path("tmp"),
            "CORVANTIS_API_URL=" + backend.url(),
            "CORVANTIS_HELPER_SOCKET=" + path("helper.sock"),
            "CORVANTIS_SYSTEMD_UNIT_DIR=" + path("units"),
            "CORVANTIS_CRASH_DSN=http://5d1c8e0a7b3f4962a0e4c7b1d9f2a683@127.0.0.1:" + std::to_string(backend.port()) + "/4507",
            application.string()};
        std::cout << "corvantis-vpn: starting as the user nobody against the test backend on " << backend.url()
                  << " and the real helper on " << path("helper.sock") << "\n";
        const auto launcher = platform::foundation::PosixProcessLauncher::shared();
        // Output chunks and the exit arrive through callbacks. Both update the shared state under
        // mutex_ and wake waitFor.
        const auto launched = launcher->launch({"/usr/bin/setpriv", arguments, folder_},
                                               {[this](platform::foundation::OutputStream, std::string_view chunk) {
                                                    std::lock_guard lock(mutex_);
                                                    output_ += chunk;
                                                    changed_.notify_all();
                                                },
                                                [this](platform::foundation::ProcessExit exit) {
                                                    std::lock_guard lock(mutex_);
                                                    ended_ = exit;
                                                    changed_.notify_all();
                                                }});
        if (!launched) return fail(launched.error().message);
        // The helper client writes to standard error at once; the log file follows shortly.
        waitFor([&] { return output_.find("Terminating VPN connection") != std::string::npos; });
        std::optional<fs::path> logFile;
        // Up to 100 tries 50 ms apart, about 5 seconds, take the first file in the log folder and
        // look for the main window's line. logFile keeps the last file found, even if the line
        // never appears.
        for (int tries = 0; tries < 100; ++tries) {
            if (const auto files = FileSystem::contentsOfDirectory(folder_ / "tmp" / "CorvantisLogs");
                files && !files.value().empty()) {
                logFile = files.value().front();
                const auto content = FileSystem::readFile(*logFile);
                if (content && content.value().find("The main window is set up") != std::string::npos) break;
            }
            std::this_thread::sleep_for(50ms);
        }
        (void)launcher->signalProcessGroup(launched.value(), SIGTERM);
        const bool ended = waitFor([&] { return ended_.has_value(); });
        if (!ended) (void)launcher->signalProcessGroup(launched.value(), SIGKILL);
        waitFor([&] { return ended_.has_value(); });
        // The helper stops before its log is read.
        helper.reset();

        if (logFile) {
            std::cout << "corvantis-vpn: its log file " << logFile->string() << " holds\n";
            const auto content = FileSystem::readFile(*logFile);
            printMarked(content ? content.value() : content.error().message, "  log: ");
        }
        std::cout << "corvantis-vpn: what it wrote to standard output and standard error\n";
        printMarked(output_, "  output: ");
        const auto helperLines = FileSystem::readFile(folder_ / "helper.log");
        printHelperLines(helperLines ? helperLines.value() : helperLines.error().message);
        // Clean only if SIGTERM alone ended the program within the wait and its exit counted as
        // success; a SIGKILL ending is never clean.
        const bool clean = ended && ended_->succeeded();
        std::cout << "corvantis-vpn: asked to end with SIGTERM, it "
                  << (clean ? "ended cleanly (status 0)" : "did NOT end cleanly")
                  << "; crash reports received by the test backend: " << backend.crashEvents().size() << "\n";
        // The step also fails if no log file appeared.
        return clean && logFile ? 0 : 1;
    }

private:
    std::string path(const char* name) const { return (folder_ / name).string(); }

    // wait_for with a predicate returns the predicate's last value: false after 20 seconds without
    // it. The predicate reads output_ and ended_ under mutex_.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, 20s, done);
    }

    static int fail(const std::string& why) {
        std::cerr << "corvantis-vpn: " << why << "\n";
        return 1;
    }

    const std::filesystem::path folder_;
    // Guards output_ and ended_, which the launcher's callbacks write while run waits on changed_.
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string output_;
    std::optional<platform::foundation::ProcessExit> ended_;
};

int reportApplicationStart() {
    // A skipped step returns 0, so the later steps still run.
    if (::geteuid() != 0) {
        std::cout << "corvantis-vpn: skipped: the step runs the privileged helper, which needs root (run scripts/demo as root)\n";
        return 0;
    }
    char pattern[] = "/tmp/corvantis-demo-app-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    // The folder is removed after the run, whatever its status.
    const int status = ApplicationStartDemo(folder).run();
    std::filesystem::remove_all(folder);
    return status;
}

// Inside the sandbox's namespaces: an OpenVPN server in a namespace of its own, the real helper in
// a client namespace, the application's connection path bringing the tunnel up and down.
int runOpenVpnTunnel() {
    using corvantis::testbed::OpenVpnTestbed;
    char pattern[] = "/tmp/corvantis-demo-openvpn-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return 1;
    const std::filesystem::path folder = pattern;
    OpenVpnTestbed::Options options;
    options.user = "demo@corvantis.test";
    // Brings up the server and namespaces in the folder, for the account named in the options.
    auto testbed = OpenVpnTestbed::up(folder, options);
    if (!testbed) {
        std::cerr << "openvpn: " << testbed.error().message << "\n";
        return 1;
    }
    std::cout << "openvpn: server up in namespace corvantis-vpn-server on " << OpenVpnTestbed::serverAddress
              << " (udp 1194), tunnel network 203.0.113.0/24, fresh test PKI, account \"" << options.user << "\"\n";
    const int status = TunnelDemo(folder, *testbed.value()).run();
    // The testbed is shut down before its folder is removed.
    testbed.value().reset();
    std::filesystem::remove_all(folder);
    std::cout << "openvpn: server stopped, namespaces removed\n";
    return status;
}

// The tunnel step changes routes and devices, so it runs inside scripts/sandbox, never on this
// machine's own network.
int reportOpenVpnTunnel() {
    if (::geteuid() != 0) {
        std::cout << "openvpn: skipped: the tunnel step makes network namespaces for the OpenVPN server, which needs "
                     "root (run scripts/demo as root)\n";
        return 0;
    }
    if (auto reason = corvantis::testbed::OpenVpnTestbed::unavailableBecause()) {
        std::cout << "openvpn: skipped: " << *reason << "\n";
        return 0;
    }
    std::promise<platform::foundation::ProcessExit> finished;
    // Starts this same program again, through its canonical /proc/self/exe path, with
    // --openvpn-tunnel inside the sandbox script. The child's standard output and standard error
    // are forwarded as they arrive.
    auto launched = platform::foundation::PosixProcessLauncher::shared()->launch(
        {CORVANTIS_SANDBOX_SCRIPT, {std::filesystem::canonical("/proc/self/exe").string(), "--openvpn-tunnel"}, {}},
        {[](platform::foundation::OutputStream stream, std::string_view chunk) {
             (stream == platform::foundation::OutputStream::standardOutput ? std::cout : std::cerr) << chunk << std::flush;
         },
         [&finished](platform::foundation::ProcessExit exit) { finished.set_value(exit); }});
    if (!launched) {
        std::cerr << "openvpn: " << launched.error().message << "\n";
        return 1;
    }
    // Blocks until the exit callback fulfils the promise.
    const auto exit = finished.get_future().get();
    if (exit.exitStatus == 77) return 0;  // the sandbox said why it skipped
    return exit.succeeded() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    platform::installApplicationServices();
    auto labelled = Services::current();
    // The marking console is installed for the whole run, the re-entered tunnel run included.
    labelled.consoleOverride = std::make_shared<LabelledConsole>();
    const platform::ScopedServices console(std::move(labelled));
    // The sandbox script starts this program with this argument, and the program refuses it
    // anywhere else with status 2.
    if (argc == 2 && std::string(argv[1]) == "--openvpn-tunnel") {
        if (!corvantis::testbed::inSandbox()) {
            std::cerr << "--openvpn-tunnel runs only inside scripts/sandbox\n";
            return 2;
        }
        return runOpenVpnTunnel();
    }
    // The steps run in this order, and the first one to fail ends the program with its status.
    if (const int failed = reportPlatformCore()) return failed;
    if (const int failed = reportZipRoundTrip()) return failed;
    if (const int failed = writeThroughTheDefaultLogger()) return failed;
    const auto temporary = platform::foundation::privateTemporaryDirectory();
    // Without a private temporary folder, the backend step counts as failed with status 1.
    if (const int failed = temporary ? reportBackendClient(temporary.value()) : 1) return failed;
    if (const int failed = reportApplicationStart()) return failed;
    return reportOpenVpnTunnel();
}
