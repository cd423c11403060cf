// The connect screen as a person and the network drive it: the click in every state, the guard
// after a disconnect, confirming by the public address, retries and the give-up, a dropped
// tunnel, a server switch, the displays and the duration.

#include "HelperService/CorvantisHelperController/HelperIKEv2Tunnel.hpp"
#include "HelperService/CorvantisHelperController/HelperService.hpp"
#include "HelperService/CorvantisHelperInterface/CorvantisHelperProtocol.hpp"
#include "HelperService/CorvantisHelperInterface/HelperWireCodec.hpp"
#include "StatusPopup/StatusPopupController.hpp"
#include "app/ApiService.hpp"
#include "app/AppDelegate.hpp"
#include "app/ConnectView.hpp"
#include "app/ConnectViewController.hpp"
#include "app/ConnectionAttempt.hpp"
#include "app/MainWindow.hpp"
#include "app/UserSettings.hpp"
#include "fixtures/AppTestEnvironment.hpp"
#include "fixtures/ConnectScreenLooks.hpp"
#include "fixtures/LookupSession.hpp"
#include "fixtures/RecordingDestination.hpp"
#include "platform/foundation/Base64.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "platform/network/VPNManager.hpp"
#include "platform/ui/Alert.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using corvantis::AppDelegate;
using corvantis::ConnectionState;
using corvantis::ConnectView;
using corvantis::UserSettings;
using corvantis::helper::HelperSelector;
using platform::ui::Alert;
using namespace std::chrono_literals;

namespace {

using Texts = std::vector<std::string>;

// The fixture hands both lookup URLs to the app through CORVANTIS_IPIFY_URL and
// CORVANTIS_IPAPI_URL, and lookups.next() returns the URL of each request the app opens.
constexpr const char* ipifyUrl = "http://ipify.test/";
constexpr const char* ipapiUrl = "http://ipapi.test/json/";
constexpr const char* chosenHost = "nl-ams.corvantis.test";
constexpr const char* chosenAddress = "203.0.113.7";
constexpr const char* otherHost = "de-fra.corvantis.test";
constexpr const char* otherAddress = "203.0.113.9";
// ownAddress matches neither listed city, so a lookup answering it never confirms a tunnel.
constexpr const char* ownAddress = "192.0.2.55";
constexpr const char* gateway = "192.168.1.1";
// tunnelGateway is the gateway named in a connected reply, and tunnelRoute is the exact route
// command expected through it.
constexpr const char* tunnelGateway = "203.0.113.1";
constexpr const char* tunnelRoute = "route -n add -net 0/1 203.0.113.1";
// The flush command is compared as exact text, both for its presence and for being sent once.
constexpr const char* dnsFlush = "dscacheutil -flushcache; sudo killall -HUP mDNSResponder";

// The shortName is "NL - " plus the domain. The location label later shows this text.
std::shared_ptr<corvantis::City> city(const char* domain, const char* address) {
    auto made = std::make_shared<corvantis::City>();
    made->domain = domain;
    made->address = address;
    made->shortName = std::string("NL - ") + domain;
    return made;
}

// The first service's reply body, a JSON object with the address under "ip".
std::string ipifyReply(const std::string& address) {
    return nlohmann::json{{"ip", address}}.dump();
}

class ConnectViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The shared application, pending alerts and VPN manager are reset both here and in
        // TearDown, so nothing carries over between tests.
        platform::ui::Application::shared().reset();
        Alert::forgetPendingAlerts();
        platform::network::VPNManager::resetShared();
        delegate->logger = prq::PRQLogger::make("connect", false);
        delegate->logger->add(log);
        // The two cities whose addresses a check compares with the looked-up address.
        delegate->allCities = std::vector{city(chosenHost, chosenAddress), city(otherHost, otherAddress)};
        delegate->helper = helper;
        AppDelegate::setShared(delegate);
        corvantis::HelperService::setShared(helper);
        UserSettings::setHostname(chosenHost);
        useBundleWithGuard();
        // The backend's profiles are at hand, so a start goes straight to the helper.
        corvantis::ApiService::savedTcpConfig = platform::foundation::Base64::encode("client\nremote [hostname] [port]");
        corvantis::ApiService::savedUdpConfig = corvantis::ApiService::savedTcpConfig;

        auto& mainWindow = corvantis::MainWindow::shared();
        mainWindow.setup(corvantis::registerMainStoryboard());
        view = mainWindow.connectView;
        mainWindow.switchToView(corvantis::View::connectView);
        environment.time.advance(2s);  // past the guard after the disconnected look
        // Clearing after setup leaves only the helper calls and log lines that the test itself
        // causes.
        environment.helper->clear();
        log->clear();
    }

    // A bundle whose resources hold the guard's files and the down script.
    void useBundleWithGuard() {
        // Writes the three resource files empty with mode 0644 under a Resources folder in the
        // test folder.
        const auto resources = environment.folder / "Resources";
        ASSERT_TRUE(platform::foundation::FileSystem::createDirectories(resources));
        for (const char* name : {"com.corvantis.CorvantisGuard.plist", "corvantis_guard.sh", "down.sh"}) {
            ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(resources / name, "", 0644));
        }
        auto services = platform::Services::current();
        // The bundle override stays in effect for as long as the fixture holds bundle.
        services.mainBundleOverride = std::make_shared<platform::foundation::Bundle>(environment.folder.path(), resources);
        bundle = std::make_unique<platform::ScopedServices>(std::move(services));
    }

    void TearDown() override {
        Alert::forgetPendingAlerts();
        platform::ui::Application::shared().reset();
        platform::network::VPNManager::resetShared();
    }

    // Running the main queue after the click means whatever the click queued has happened before
    // the next assertion.
    void click() {
        view->btnConnect->click();
        environment.runMainQueue();
    }

    // The state after the helper reported the tunnel up and a check confirmed it.
    void connect() {
        click();
        answerOpenVpn(true);
        confirmWith(chosenAddress);
        // An ASSERT here returns only from connect. The calling test goes on, with the failure
        // already recorded.
        ASSERT_EQ(view->connectionState, ConnectionState::connected);
        environment.helper->clear();
        log->clear();
    }

    void answerOpenVpn(bool connected) {
        // Every start recorded since the last clear gets the same outcome, counted from 0.
        for (std::size_t start = 0; start < count(HelperSelector::runOpenVPN); ++start) answerOpenVpnStart(start, connected);
    }

    // Answers the `nth` OpenVPN start sent since the helper's calls were last cleared.
    void answerOpenVpnStart(std::size_t nth, std::optional<bool> connected) {
        // No value means no reply at all. true sends "connected" with the tunnel gateway, and
        // false sends "ended".
        if (!connected) return replyToOpenVpnStart(nth, std::nullopt);
        replyToOpenVpnStart(nth, *connected ? Texts{"connected", "output", tunnelGateway} : Texts{"ended", "output"});
    }

    // Gives the `nth` OpenVPN start `reply` (none: the connection ends without one).
    void replyToOpenVpnStart(std::size_t nth, const std::optional<Texts>& reply) {
        const auto calls = environment.helper->calls();
        for (std::size_t index = 0; index < calls.size(); ++index) {
            // nth-- counts down only on runOpenVPN calls, so the loop stops at the nth of them,
            // counted from 0.
            if (calls[index].call.selector != HelperSelector::runOpenVPN || nth-- != 0) continue;
            environment.helper->answer(
                index, reply ? std::optional(corvantis::helper::HelperWireCodec::encodeTextArrayReply(*reply)) : std::nullopt);
            break;
        }
        environment.runMainQueue();
    }

    // A reachability change whose lookup answers with `address` from the first service. Lookups
    // still open were made by checks that this one replaces.
    void confirmWith(const std::string& address) {
        // Forgetting open requests first makes next() below return this check's request and not
        // one left over.
        lookups.forgetOpen();
        view->checkConnectionState();
        answerIpify(address);
    }

    void answerIpify(const std::string& address) {
        ASSERT_EQ(lookups.next(), ipifyUrl);
        lookups.reply(ipifyReply(address));
        environment.runMainQueue();
    }

    // Both services fail.
    void failBoth() {
        ASSERT_EQ(lookups.next(), ipifyUrl);
        lookups.fail();
        // The fallback URL carries fields=ip&lang=en, and a failing first service must lead to it.
        ASSERT_EQ(lookups.next(), std::string(ipapiUrl) + "?fields=ip&lang=en");
        lookups.fail();
        environment.runMainQueue();
    }

    bool tunnelStarted() const { return count(HelperSelector::runOpenVPN) > 0; }
    bool tunnelEnded() const { return count(HelperSelector::disconnect) > 0; }
    std::size_t count(HelperSelector selector) const {
        std::size_t found = 0;
        // Each match adds the bool as 0 or 1.
        for (const auto& call : environment.helper->calls()) found += call.call.selector == selector;
        return found;
    }
    std::size_t sent(const std::string& command) const {
        const auto commands = environment.helper->commands();
        return static_cast<std::size_t>(std::count(commands.begin(), commands.end(), command));
    }
    void expectDisconnectedLook() const { corvantis::testing::expectDisconnectedLook(*view); }
    // "restore", "remove" or "" by the default-route commands sent.
    std::string defaultRoute() const {
        std::string done;
        for (const auto& command : environment.helper->commands()) {
            if (command == std::string("route -n add default ") + gateway) done += "restore";
            // ends_with allows a prefix before the delete command. Every matching command appends
            // again, so a repeat shows as "restorerestore" or "removeremove".
            if (command.ends_with(std::string("route -n delete default ") + gateway)) done += "remove";
        }
        return done;
    }
    Texts breadcrumbs() const {
        Texts found;
        const auto scope = environment.reportScope();
        for (const auto& crumb : scope.breadcrumbs()) found.push_back(crumb.category);
        return found;
    }
    bool logged(const std::string& line, prq::Level level = prq::Level::info) const {
        const auto lines = log->logged(level);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    std::string statusIcon() const { return corvantis::testing::statusIconName(); }
    std::shared_ptr<Alert> shownAlert() const {
        const auto alerts = Alert::pendingAlerts();
        // Only a single pending alert that is shown counts. Two alerts, or one not shown, give
        // nullptr.
        return alerts.size() == 1 && alerts.front()->isShown() ? alerts.front() : nullptr;
    }

    // session is declared before environment, which is constructed with it, and lookups refers
    // into it, so this order must stay.
    std::shared_ptr<corvantis::testing::LookupSession> session = std::make_shared<corvantis::testing::LookupSession>();
    corvantis::testing::LookupSession& lookups = *session;
    corvantis::testing::AppTestEnvironment environment{session};
    // TMPDIR points at the test folder, which is where the OpenVPN folder used by the
    // start-failure test lies.
    corvantis::testing::ScopedEnvironment temporary{"TMPDIR", environment.folder.path().string()};
    corvantis::testing::ScopedEnvironment ipify{"CORVANTIS_IPIFY_URL", ipifyUrl};
    corvantis::testing::ScopedEnvironment ipapi{"CORVANTIS_IPAPI_URL", ipapiUrl};
    std::shared_ptr<AppDelegate> delegate = std::make_shared<AppDelegate>();
    std::shared_ptr<corvantis::CorvantisHelperController> helper = std::make_shared<corvantis::CorvantisHelperController>();
    std::shared_ptr<corvantis::testing::RecordingDestination> log = std::make_shared<corvantis::testing::RecordingDestination>();
    std::unique_ptr<platform::ScopedServices> bundle;
    std::shared_ptr<ConnectView> view;
};

TEST_F(ConnectViewTest, AClickDoesWhatItsStateInternetKillSwitchAndShieldCallFor) {
    struct Row {
        const char* what;
        ConnectionState before;
        bool internet, killSwitch, shield;
        // What the click did at once.
        bool started, lookedUp, ended;
        std::string defaultRoute;
        ConnectionState after;
    };
    using S = ConnectionState;
    // Columns: label, state before, internet, kill switch, Shield. Then whether the click started
    // a tunnel, opened a lookup or ended the tunnel, the default-route commands sent, and the
    // state after.
    const std::vector<Row> rows{
        {"start", S::disconnected, true, false, false, true, false, false, "", S::connecting},
        {"start, the kill switch does not matter", S::disconnected, true, true, true, true, false, false, "", S::connecting},
        {"offline: probe first", S::disconnected, false, false, false, false, true, false, "", S::connecting},
        {"offline, kill switch: host routes first", S::disconnected, false, true, false, false, false, false, "restore",
         S::connecting},
        {"offline, kill switch and Shield", S::disconnected, false, true, true, false, false, false, "remove", S::connecting},
        {"cancel", S::connecting, true, false, false, false, false, true, "restore", S::disconnected},
        {"cancel with the Shield", S::connecting, true, true, true, false, false, true, "remove", S::disconnected},
        {"cancel with the Shield alone", S::connecting, true, false, true, false, false, true, "restore", S::disconnected},
        {"disconnect", S::connected, true, false, false, false, false, true, "restore", S::disconnected},
        {"disconnect with the Shield keeps the route away", S::connected, true, true, true, false, false, true, "",
         S::disconnected},
        {"disconnect with the Shield alone", S::connected, true, false, true, false, false, true, "restore", S::disconnected},
    };
    // The default-route commands name this gateway, so it must be known before the clicks.
    delegate->gateway = gateway;
    for (const auto& row : rows) {
        environment.helper->clear();
        view->connectionState = row.before;
        view->connectedHostname = UserSettings::hostname();
        view->internetActive = row.internet;
        view->btnConnect->setEnabled(true);
        UserSettings::setIsKillSwitchEnabled(row.killSwitch);
        UserSettings::setIsCorvantisShieldEnabled(row.shield);
        // With no disconnectedTime stored, no click waits on the two-second guard.
        ASSERT_TRUE(environment.defaults->removeObject("disconnectedTime"));
        environment.helper->clear();

        click();
        EXPECT_EQ(tunnelStarted(), row.started) << row.what;
        // A row that expects a probe needs the next request to go to the first service, while any
        // other row needs no request open.
        EXPECT_EQ(row.lookedUp ? lookups.next() == ipifyUrl : lookups.hasOpenRequest(), row.lookedUp) << row.what;
        EXPECT_EQ(tunnelEnded(), row.ended) << row.what;
        EXPECT_EQ(defaultRoute(), row.defaultRoute) << row.what;
        EXPECT_EQ(view->connectionState, row.after) << row.what;
        EXPECT_TRUE(view->btnConnect->isEnabled()) << row.what;
        if (row.lookedUp) {
            lookups.reply(ipifyReply(ownAddress));  // the probe finds the internet: the tunnel starts
            environment.runMainQueue();
            EXPECT_TRUE(tunnelStarted()) << row.what;
        }
    }
    const auto crumbs = breadcrumbs();
    // The click leaves a breadcrumb in the report scope under this exact category.
    EXPECT_NE(std::find(crumbs.begin(), crumbs.end(), "btnConnectClick(_ :)"), crumbs.end());
}

TEST_F(ConnectViewTest, TheKillSwitchStartWaitsForTheHostRoutesAndAFailedProbeSaysSo) {
    delegate->gateway = gateway;
    UserSettings::setIsKillSwitchEnabled(true);
    view->internetActive = false;
    click();
    EXPECT_FALSE(tunnelStarted());
    // With the kill switch on and no internet, the start waits for the reply to this name-server
    // query before the tunnel starts.
    environment.helper->answerCommand("scutil --dns | grep 'nameserver' | awk '{print $3}'", "");
    environment.runMainQueue();
    EXPECT_TRUE(tunnelStarted()) << "started once the name servers' routes are done";

    view->connectedHostname = UserSettings::hostname();
    view->disconnect();
    UserSettings::setIsKillSwitchEnabled(false);
    view->internetActive = false;
    environment.helper->clear();
    // Without the kill switch, an offline click probes. A probe whose first service fails shows
    // the no-internet alert, leaves the state disconnected and starts nothing.
    click();
    ASSERT_EQ(lookups.next(), ipifyUrl);
    lookups.fail();
    environment.runMainQueue();
    const auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->messageText(), "Corvantis");
    EXPECT_EQ(alert->informativeText(), "You are not connected to the Internet. Please, check your connection and try again");
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);
    EXPECT_FALSE(tunnelStarted());
}

TEST_F(ConnectViewTest, AClickSoonAfterADisconnectWaitsTwoSecondsUnlessCancelled) {
    // now comes from the clock the app uses, so the stored times are exactly 1999 and 2000 ms
    // before the click.
    const auto now = corvantis::millisecondsSince1970(platform::Services::current().wallNow());
    // 1999 ms ago still waits, exactly 2000 ms does not, and no stored time never waits.
    for (const auto& [stored, waits] : std::vector<std::pair<std::optional<std::int64_t>, bool>>{
             {now - 1999, true}, {now - 2000, false}, {std::nullopt, false}}) {
        view->connectedHostname = UserSettings::hostname();
        view->disconnect();
        environment.helper->clear();
        log->clear();
        if (stored) {
            ASSERT_TRUE(environment.defaults->set(*stored, "disconnectedTime"));
        } else {
            ASSERT_TRUE(environment.defaults->removeObject("disconnectedTime"));
        }
        click();
        EXPECT_EQ(tunnelStarted(), !waits) << (stored ? now - *stored : -1);
        EXPECT_EQ(logged("btnConnectClick(_:): Finishing previous connection"), waits);
        // Either way the start has happened after 2 s.
        environment.time.advance(2s);
        EXPECT_TRUE(tunnelStarted());
    }

    // A cancel inside the two seconds keeps the tunnel from starting.
    view->connectedHostname = UserSettings::hostname();
    view->disconnect();
    environment.helper->clear();
    click();  // the disconnect just now wrote the time
    // The second click comes inside the wait and cancels the pending start.
    click();
    environment.time.advance(5s);
    EXPECT_FALSE(tunnelStarted());
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);
}

TEST_F(ConnectViewTest, AnyServersAddressConfirmsAndTheHelpersReplyOnlyDrawsTheConnectedLook) {
    click();
    answerOpenVpn(true);
    EXPECT_EQ(view->connectionState, ConnectionState::connecting) << "the reply draws, the address confirms";
    // The helper's connected reply draws the connected look and sends the DNS flush and the tunnel
    // route, while the state stays connecting.
    EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOn"));
    EXPECT_FALSE(view->lblDuration->isHidden());
    EXPECT_EQ(statusIcon(), "StatusBarIconActive");
    const auto commands = environment.helper->commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), dnsFlush), commands.end());
    EXPECT_NE(std::find(commands.begin(), commands.end(), tunnelRoute), commands.end());

    // otherAddress belongs to the other city, not the chosen one, and still confirms.
    confirmWith(otherAddress);
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    EXPECT_TRUE(logged("connectionChanged(ip:): Connection state: connected"));
    log->clear();
    confirmWith(chosenAddress);
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    // A match while already connected logs nothing.
    EXPECT_FALSE(logged("connectionChanged(ip:): Connection state: connected")) << "a second match changes nothing";
}

TEST_F(ConnectViewTest, ChecksWhileDisconnectedOnlyEnableTheButtonOrRunTheDownScriptAndNeedTheCityList) {
    view->btnConnect->setEnabled(false);
    // While disconnected, a check that finds an address only re-enables the button, and nothing
    // goes to the helper.
    confirmWith(ownAddress);
    EXPECT_TRUE(view->btnConnect->isEnabled());
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);
    EXPECT_TRUE(environment.helper->calls().empty());

    view->checkConnectionState();
    // When both services fail while disconnected, the single helper command runs down.sh from the
    // resources, with the path in quotes.
    failBoth();
    const auto commands = environment.helper->commands();
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_TRUE(commands[0].starts_with("sh \"") && commands[0].ends_with("/down.sh\"")) << commands[0];
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);

    view->internetActive = true;  // no probe first
    click();
    environment.helper->clear();
    // With allCities reset, a confirming check has no list to match. It leaves a breadcrumb and
    // ends the tunnel.
    delegate->allCities.reset();
    confirmWith(chosenAddress);
    const auto crumbs = breadcrumbs();
    EXPECT_NE(std::find(crumbs.begin(), crumbs.end(), "citiesList is nil"), crumbs.end());
    EXPECT_TRUE(tunnelEnded());
}

TEST_F(ConnectViewTest, UnconfirmedChecksRetryAndTheFortiethGivesUp) {
    click();
    answerOpenVpn(true);
    confirmWith(ownAddress);  // check 1
    EXPECT_TRUE(logged("connectionChanged(ip:): IP doesn't match server's address. Retrying..."));
    // Checks 2 through maximumChecks − 1 alternate between failure and mismatch, which leaves the
    // last check for after the loop.
    for (int check = 2; check < ConnectView::maximumChecks; ++check) {
        // A mismatch is retried after 2 s, a failure after 1 s; they take turns here.
        environment.time.advance(check % 2 == 0 ? 2s : 1s);
        if (check % 2 == 0) {
            failBoth();
        } else {
            answerIpify(ownAddress);
        }
        ASSERT_EQ(view->connectionState, ConnectionState::connecting) << "check " << check;
    }
    EXPECT_FALSE(shownAlert());
    environment.helper->clear();
    // The last check in the loop was odd, a mismatch, so the final check comes 2 s later.
    environment.time.advance(2s);
    failBoth();  // the fortieth
    EXPECT_TRUE(logged("timedOut(): Timeout: 40/40"));
    const auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), "Connection timeout. Please, try again or contact Corvantis support");
    // The give-up reports one event carrying the chosen host, the transport and when the attempt
    // began.
    const auto events = environment.reportedEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].message, "Connection timeout");
    EXPECT_EQ(events[0].extras.at("server_address"), chosenHost);
    EXPECT_EQ(events[0].extras.at("port"), "UDP");
    EXPECT_EQ(events[0].extras.at("connect_started"), view->connectingTime.value());
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);
    EXPECT_EQ(view->timeoutValue, 1);
    EXPECT_TRUE(view->btnConnect->isEnabled());
    EXPECT_TRUE(tunnelEnded());
    // Ten more seconds open no request, so the give-up also stopped the retries.
    environment.time.advance(10s);
    EXPECT_FALSE(lookups.hasOpenRequest()) << "no more retries";
}

TEST_F(ConnectViewTest, ADroppedTunnelDisconnectsAndALateAnswerDoesNotConfirmACancelledOne) {
    connect();
    // Once connected, a check where both services fail counts as a dropped connection and marks
    // the internet inactive.
    view->checkConnectionState();
    failBoth();
    EXPECT_TRUE(logged("checkConnectionState(): Connection dropped"));
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);
    EXPECT_TRUE(tunnelEnded());
    EXPECT_FALSE(view->internetActive);

    // A lookup made while connecting answers after the user cancelled.
    view->internetActive = true;
    // Three seconds clear the two-second guard left by that disconnect.
    environment.time.advance(3s);
    click();
    view->checkConnectionState();
    ASSERT_EQ(lookups.next(), ipifyUrl);
    click();  // cancel
    ASSERT_EQ(view->connectionState, ConnectionState::disconnected);
    // The answer to the cancelled attempt's lookup would match the chosen city, yet the state
    // stays disconnected.
    lookups.reply(ipifyReply(chosenAddress));
    environment.runMainQueue();
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);
}

TEST_F(ConnectViewTest, AServerSwitchReconnectsAfterThreeSecondsUnlessTheUserCancels) {
    for (const bool cancelled : {false, true}) {
        UserSettings::setHostname(chosenHost);
        connect();
        UserSettings::setHostname(otherHost);
        // show() with another hostname chosen ends the tunnel and keeps the connecting look while
        // the reconnect waits 3 s.
        view->show();
        EXPECT_TRUE(tunnelEnded());
        EXPECT_EQ(view->connectionState, ConnectionState::connecting) << "the reconnect look";
        environment.time.advance(2s);
        EXPECT_FALSE(tunnelStarted());
        // A click inside the 3 s cancels the pending reconnect.
        if (cancelled) click();
        environment.time.advance(1s);
        EXPECT_EQ(tunnelStarted(), !cancelled);
        EXPECT_EQ(view->connectionState, cancelled ? ConnectionState::disconnected : ConnectionState::connecting);
        environment.time.advance(10s);
        EXPECT_LE(count(HelperSelector::runOpenVPN), 1u) << "never a second tunnel";
        view->disconnect();
        // The extra 3 s let the next round start clear of the guard.
        environment.time.advance(3s);
    }
}

TEST_F(ConnectViewTest, AProbeUnderWayStartsTheTunnelWhateverChecksTheAddressMeanwhile) {
    // Offline at the click: while the probe asks, a reachability change checks the address.
    view->internetActive = false;
    click();
    ASSERT_EQ(lookups.next(), ipifyUrl);
    // The check opens its own lookup after the probe's. The reply goes to the request that next()
    // returned, the probe's.
    view->checkConnectionState();
    lookups.reply(ipifyReply(ownAddress));  // the probe finds the internet
    environment.runMainQueue();
    EXPECT_TRUE(tunnelStarted());
    EXPECT_EQ(view->connectionState, ConnectionState::connecting);

    // The user cancels before the probe answers: nothing starts.
    click();
    // The click above ended the tunnel just started, and these resets leave the next round to its
    // own requests and calls.
    lookups.forgetOpen();
    environment.helper->clear();
    view->internetActive = false;
    click();
    ASSERT_EQ(lookups.next(), ipifyUrl);
    // The cancel comes while the probe is still open, so its later answer must start nothing.
    click();
    lookups.reply(ipifyReply(ownAddress));
    environment.runMainQueue();
    EXPECT_FALSE(tunnelStarted());
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);

    // After a server switch the old tunnel's checks fail and retry each second; the reconnect
    // probes in between.
    view->internetActive = true;
    environment.time.advance(3s);
    connect();
    UserSettings::setHostname(otherHost);
    view->show();
    environment.time.advance(500ms);
    lookups.forgetOpen();
    view->checkConnectionState();
    failBoth();
    for (int retry = 0; retry < 2; ++retry) {
        environment.time.advance(1s);
        failBoth();
    }
    // These failures leave internetActive false, so the reconnect's click has to probe first.
    ASSERT_FALSE(view->internetActive);
    environment.time.advance(500ms);  // 3 s after the switch: the reconnect's click, its probe
    ASSERT_EQ(lookups.next(), ipifyUrl);
    environment.time.advance(500ms);
    view->checkConnectionState();  // checks go on meanwhile
    lookups.reply(ipifyReply(ownAddress));
    environment.runMainQueue();
    EXPECT_TRUE(tunnelStarted());
}

TEST_F(ConnectViewTest, AnAttemptThatNobodyAnswersEndsByTheChecksWithTheTimeOut) {
    // The helper never answers and no reachability change comes.
    click();
    ASSERT_TRUE(tunnelStarted());
    int checks = 0;
    // Each round waits the 2 s between checks and answers with ownAddress, a mismatch. The bound
    // allows five extra rounds, so a missing give-up shows as a wrong count.
    for (; checks < ConnectView::maximumChecks + 5 && !shownAlert(); ++checks) {
        environment.time.advance(2s);
        ASSERT_EQ(lookups.next(), ipifyUrl) << "check " << checks + 1 << " never came";
        lookups.reply(ipifyReply(ownAddress));
        environment.runMainQueue();
    }
    // The alert came after exactly maximumChecks checks.
    EXPECT_EQ(checks, ConnectView::maximumChecks);
    const auto alert = shownAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->informativeText(), "Connection timeout. Please, try again or contact Corvantis support");
    expectDisconnectedLook();
    EXPECT_TRUE(tunnelEnded());

    // The ended openvpn's late answer belongs to that attempt and changes nothing.
    log->clear();
    // A late "ended" answer from the first start logs no error.
    answerOpenVpnStart(0, false);
    EXPECT_FALSE(logged("startConnection(): OpenVPN connection error", prq::Level::error));
    environment.time.advance(10s);
    EXPECT_FALSE(lookups.hasOpenRequest()) << "the checks stopped";
}

TEST_F(ConnectViewTest, AStartThatCannotBeMadeOrIsLeftWithoutAReplyFailsAtOnce) {
    // A file stands where the profile's private folder should be.
    const auto folder = environment.folder / "OpenVPN";
    // A file in the folder's place makes the start fail before anything reaches the helper.
    ASSERT_TRUE(platform::foundation::FileSystem::writeFileAtomically(folder, "", 0600));
    click();
    EXPECT_FALSE(tunnelStarted());
    EXPECT_TRUE(logged("startConnection(): OpenVPN connection error", prq::Level::error));
    expectDisconnectedLook();

    ASSERT_TRUE(std::filesystem::remove(folder));
    // Removing the file and waiting past the guard lets the next click reach the helper.
    environment.time.advance(3s);
    log->clear();
    click();
    ASSERT_TRUE(tunnelStarted());
    answerOpenVpnStart(0, std::nullopt);  // the helper's connection ends without a reply
    EXPECT_TRUE(logged("startConnection(): OpenVPN connection error", prq::Level::error));
    expectDisconnectedLook();
}

TEST_F(ConnectViewTest, AServerNameThatDoesNotResolveIsAlertedAtOnceAndOtherRefusalsAreOnlyLogged) {
    click();
    ASSERT_TRUE(tunnelStarted());
    // An "ended" reply whose output says the name does not resolve becomes an alert that quotes
    // the reason given in parentheses.
    replyToOpenVpnStart(
        0, Texts{"ended", "OpenVPN ended with output:the VPN server's name does not resolve (Name or service not known)\n"});
    const auto alert = shownAlert();
    ASSERT_TRUE(alert) << "no alert at the helper's answer";
    EXPECT_EQ(alert->messageText(), "Corvantis");
    EXPECT_EQ(alert->informativeText(),
              "The VPN server's name could not be found (Name or service not known). Please, try again or contact Corvantis "
              "support");
    EXPECT_TRUE(logged("startConnection(): OpenVPN connection error", prq::Level::error));
    expectDisconnectedLook();
    EXPECT_TRUE(tunnelEnded());
    ASSERT_TRUE(alert->answer("OK"));
    // Waiting past ConnectionAttempt::bound shows that the ended attempt's own timer was stopped
    // with it.
    environment.time.advance(corvantis::ConnectionAttempt::bound + 1s);
    environment.runMainQueue();
    EXPECT_TRUE(Alert::pendingAlerts().empty()) << "the ended attempt gives no time-out later";

    environment.helper->clear();
    log->clear();
    click();
    ASSERT_TRUE(tunnelStarted());
    // A plain "ended" reply is only logged as an error.
    answerOpenVpnStart(0, false);
    EXPECT_TRUE(logged("startConnection(): OpenVPN connection error", prq::Level::error));
    expectDisconnectedLook();
    EXPECT_TRUE(Alert::pendingAlerts().empty()) << "another refusal is logged, not alerted";
}

TEST_F(ConnectViewTest, TheConnectedDisplayRunsOnceWhicheverOfTheReplyAndTheAddressComesFirst) {
    delegate->gateway = gateway;
    UserSettings::setIsKillSwitchEnabled(true);
    for (const bool addressFirst : {false, true}) {
        environment.time.advance(3s);
        environment.helper->clear();
        // An older tunnel's gateway is still known; only this tunnel's may be routed.
        delegate->openVpnGateway = "203.0.113.99";
        click();
        // Both orders, address then reply or reply then address, must end connected with one DNS
        // flush, one tunnel route and one default-route removal.
        if (addressFirst) {
            confirmWith(chosenAddress);
            EXPECT_EQ(sent(tunnelRoute) + sent("route -n add -net 0/1 203.0.113.99"), 0u) << "no gateway of this tunnel yet";
        } else {
            answerOpenVpn(true);
        }
        EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOn")) << addressFirst;
        EXPECT_EQ(statusIcon(), "StatusBarIconActive") << addressFirst;
        EXPECT_FALSE(view->lblDuration->isHidden()) << addressFirst;
        EXPECT_EQ(defaultRoute(), "remove") << "the kill switch engaged; " << addressFirst;

        if (addressFirst) {
            answerOpenVpn(true);
        } else {
            confirmWith(chosenAddress);
        }
        EXPECT_EQ(view->connectionState, ConnectionState::connected) << addressFirst;
        EXPECT_EQ(sent(dnsFlush), 1u) << addressFirst;
        EXPECT_EQ(sent(tunnelRoute), 1u) << addressFirst;
        EXPECT_EQ(defaultRoute(), "remove") << "once; " << addressFirst;
        environment.time.advance(2s);
        // The first tick shows 00:00:00, so one timer shows 00:00:01 after 2 s, and a second timer
        // would count faster.
        EXPECT_EQ(view->lblDuration->stringValue(), "00:00:01") << "one timer; " << addressFirst;
        // This click disconnects and ends the round.
        click();
    }
}

TEST_F(ConnectViewTest, AnOlderTunnelsAddressDuringTheTwoSecondWaitConfirmsNothing) {
    delegate->gateway = gateway;
    UserSettings::setIsKillSwitchEnabled(true);
    connect();
    click();  // disconnect
    environment.helper->clear();
    click();  // at once again: the start waits for the old tunnel to go
    ASSERT_TRUE(logged("btnConnectClick(_:): Finishing previous connection"));
    confirmWith(chosenAddress);  // the old tunnel, still on its way down
    // The old tunnel's address during the wait leaves the state connecting.
    EXPECT_EQ(view->connectionState, ConnectionState::connecting);

    environment.time.advance(2s);
    ASSERT_TRUE(tunnelStarted());
    answerOpenVpn(true);
    EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOn"));
    EXPECT_TRUE(view->lblConnectTo->isHidden());
    EXPECT_EQ(sent(tunnelRoute), 1u);
    EXPECT_EQ(defaultRoute(), "remove") << "the kill switch engaged for the new tunnel";
    confirmWith(chosenAddress);
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    environment.time.advance(1s);
    // One second after the new tunnel's reply the label shows its first tick, so the count started
    // with that reply.
    EXPECT_EQ(view->lblDuration->stringValue(), "00:00:00");
}

TEST_F(ConnectViewTest, LeavingTheScreenBeforeTheAddressConfirmsKeepsTheConnectedLook) {
    // The location button's resting y. The connected look raises it by 12.
    const double restingY = view->btnLocation->frame().origin.y;
    click();
    answerOpenVpn(true);
    auto& mainWindow = corvantis::MainWindow::shared();
    // Switching away and back redraws the screen, and the connected look must survive that without
    // raising the button twice.
    mainWindow.switchToView(corvantis::View::settingsView);
    mainWindow.switchToView(corvantis::View::connectView);
    EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOn"));
    EXPECT_EQ(statusIcon(), "StatusBarIconActive");
    EXPECT_TRUE(view->lblConnectTo->isHidden());
    EXPECT_FALSE(view->lblDuration->isHidden());
    EXPECT_EQ(view->btnLocation->frame().origin.y, restingY + 12) << "raised once";

    confirmWith(chosenAddress);
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    EXPECT_EQ(statusIcon(), "StatusBarIconActive");
    EXPECT_EQ(sent(dnsFlush), 1u) << "the tunnel's work is done once";
    click();  // a disconnect, as the screen says
    EXPECT_TRUE(tunnelEnded());
    expectDisconnectedLook();
}

TEST_F(ConnectViewTest, ATunnelIsRoutedOnlyThroughTheGatewayThatItsOwnReplyNamed) {
    connect();  // a tunnel whose reply named its gateway
    // This click disconnects, and 3 s later the guard has passed.
    click();
    environment.time.advance(3s);
    // A start cancelled, then another one: the cancelled tunnel's reply comes late, with a
    // gateway, and the new one's names none.
    environment.helper->clear();
    // A start cancelled at once, then a new start after the guard, makes two runOpenVPN calls.
    click();
    click();
    environment.time.advance(3s);
    click();
    ASSERT_EQ(count(HelperSelector::runOpenVPN), 2u);
    const auto answerStart = [&](std::size_t nth, const Texts& reply) {
        const auto calls = environment.helper->calls();
        for (std::size_t index = 0; index < calls.size(); ++index) {
            if (calls[index].call.selector != HelperSelector::runOpenVPN || nth-- != 0) continue;
            environment.helper->answer(index, corvantis::helper::HelperWireCodec::encodeTextArrayReply(reply));
            break;
        }
        environment.runMainQueue();
    };
    // The cancelled start's reply names a gateway and the live one names none, so no 0/1 route may
    // be added for either.
    answerStart(0, Texts{"connected", "output", "203.0.113.99"});
    answerStart(1, Texts{"connected", "output"});
    EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOn"));
    for (const auto& command : environment.helper->commands())
        EXPECT_FALSE(command.starts_with("route -n add -net 0/1")) << command;
}

TEST_F(ConnectViewTest, AnAttemptEndsWithinItsBoundWhateverTheLookupsAndReachabilityDo) {
    for (const bool flapping : {true, false}) {
        environment.time.advance(3s);
        environment.helper->clear();
        lookups.forgetOpen();
        click();
        ASSERT_TRUE(tunnelStarted()) << flapping;
        auto elapsed = 0s;
        // wait advances the clock, adds to elapsed and reports whether the timeout alert has
        // appeared.
        const auto wait = [&](std::chrono::seconds span) {
            environment.time.advance(span);
            elapsed += span;
            return shownAlert() != nullptr;
        };
        // 15 minutes is only the loop's limit. The assertion below requires the attempt to end
        // within bound + 5 s.
        while (elapsed < 15min) {
            if (flapping) {
                // Reachability changes every second; each check replaces the one before it
                // answered.
                if (wait(1s)) break;
                lookups.forgetOpen();
                view->checkConnectionState();
            } else {
                // Every lookup runs into its 10-s deadline.
                if (wait(2s)) break;
                ASSERT_EQ(lookups.next(), ipifyUrl) << elapsed.count();
                if (wait(10s)) break;
                lookups.fail();
                ASSERT_EQ(lookups.next(), std::string(ipapiUrl) + "?fields=ip&lang=en");
                if (wait(10s)) break;
                lookups.fail();
                environment.runMainQueue();
            }
        }
        EXPECT_LE(elapsed, corvantis::ConnectionAttempt::bound + 5s) << flapping;
        const auto alert = shownAlert();
        ASSERT_TRUE(alert) << flapping;
        EXPECT_EQ(alert->informativeText(), "Connection timeout. Please, try again or contact Corvantis support");
        expectDisconnectedLook();
        EXPECT_TRUE(tunnelEnded());
        // Dismissing the alert keeps the next round's shownAlert() from seeing two alerts.
        ASSERT_TRUE(alert->answer("OK"));
        environment.runMainQueue();
    }
}

TEST_F(ConnectViewTest, TheFallbackServiceConfirmsAndKeepsATunnelWhenTheFirstOneFails) {
    // A check where the first service fails and the fallback answers with the given address.
    const auto checkWithFallback = [&](const std::string& address) {
        lookups.forgetOpen();
        view->checkConnectionState();
        ASSERT_EQ(lookups.next(), ipifyUrl);
        lookups.fail();
        ASSERT_EQ(lookups.next(), std::string(ipapiUrl) + "?fields=ip&lang=en");
        lookups.reply(nlohmann::json{{"ip", address}}.dump());
        environment.runMainQueue();
    };
    click();
    answerOpenVpn(true);
    checkWithFallback(chosenAddress);
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    checkWithFallback(chosenAddress);  // one hiccup of the first service while connected
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    EXPECT_FALSE(tunnelEnded());
}

TEST_F(ConnectViewTest, ACityChosenWhileConnectingEndsThatAttemptAndConnectsToTheNewOne) {
    click();
    ASSERT_TRUE(tunnelStarted());
    UserSettings::setHostname(otherHost);
    // show() after the hostname changed ends the attempt in progress and keeps the connecting
    // look.
    view->show();
    EXPECT_TRUE(tunnelEnded());
    EXPECT_EQ(view->connectionState, ConnectionState::connecting);
    EXPECT_EQ(view->lblConnectTo->stringValue(), "Connecting");

    // The old server's tunnel comes up all the same: it is not the chosen city's.
    answerOpenVpnStart(0, true);
    // The old server's connected reply leaves the off button image and the inactive status icon.
    EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOff"));
    EXPECT_EQ(statusIcon(), "StatusBarIconInactive");
    environment.time.advance(3s);
    // After 3 s a second start goes out, to the newly chosen server.
    ASSERT_EQ(count(HelperSelector::runOpenVPN), 2u) << "a start to the chosen server";
    answerOpenVpnStart(1, true);
    confirmWith(otherAddress);
    EXPECT_EQ(view->connectionState, ConnectionState::connected);
    EXPECT_EQ(view->connectedHostname, otherHost);
    EXPECT_EQ(view->btnConnect->image(), platform::ui::Image::named("ConnectButtonOn"));
}

TEST_F(ConnectViewTest, TheDurationCountsOnOneTimerAndTheDisplaysSetTheirElements) {
    // Hours, minutes and seconds with at least two digits each. 3725 s is 1 h 2 min 5 s, and
    // 360000 s is 100 h, which widens the hours field.
    EXPECT_EQ(ConnectView::timeFormatted(0), "00:00:00");
    EXPECT_EQ(ConnectView::timeFormatted(3725), "01:02:05");
    EXPECT_EQ(ConnectView::timeFormatted(360000), "100:00:00");

    const double restingY = view->btnLocation->frame().origin.y;
    click();
    EXPECT_EQ(view->lblConnectTo->stringValue(), "Connecting");
    answerOpenVpn(true);
    EXPECT_EQ(view->btnLocation->frame().origin.y, restingY + 12);
    EXPECT_TRUE(view->lblConnectTo->isHidden());
    // The first tick after the reply shows 00:00:00 and the second 00:00:01.
    environment.time.advance(1s);
    EXPECT_EQ(view->lblDuration->stringValue(), "00:00:00");
    environment.time.advance(1s);
    EXPECT_EQ(view->lblDuration->stringValue(), "00:00:01");

    // The display runs once per attempt: asked again, it neither restarts nor doubles the count.
    view->showConnectedButton();
    environment.time.advance(3s);
    // After five ticks the stored duration is 5, while the label shows one less.
    EXPECT_EQ(environment.defaults->integer("duration"), 5);
    EXPECT_EQ(view->lblDuration->stringValue(), "00:00:04");

    // disconnect runs from the connected state. It resets the label, the button's position and the
    // texts, and writes disconnectedTime.
    view->connectionState = ConnectionState::connected;
    view->disconnect();
    EXPECT_EQ(view->lblDuration->stringValue(), "00:00:00");
    EXPECT_TRUE(view->lblDuration->isHidden());
    EXPECT_EQ(view->btnLocation->frame().origin.y, restingY);
    EXPECT_EQ(view->lblConnectTo->stringValue(), "Connect to");
    EXPECT_EQ(statusIcon(), "StatusBarIconInactive");
    EXPECT_GT(environment.defaults->integer("disconnectedTime"), 0);
    environment.time.advance(3s);
    EXPECT_EQ(environment.defaults->integer("duration"), 5) << "the timer stopped";
}

TEST_F(ConnectViewTest, TheIkev2StartSavesTheNineSettingsAndReportsFailuresOnStandardOutput) {
    UserSettings::setUsername("user@corvantis.test");
    view->startIkev2Connection();
    environment.runMainQueue();
    const auto manager = platform::network::VPNManager::sharedManager();
    ASSERT_TRUE(manager->storedConfiguration());
    // The stored configuration must equal these settings field by field.
    platform::network::VPNProtocolIKEv2 expected;
    expected.remoteIdentifier = chosenHost;
    expected.localIdentifier = "user@corvantis.test";
    expected.authenticationMethod = platform::network::IKEv2AuthenticationMethod::none;
    expected.deadPeerDetectionRate = platform::network::IKEv2DeadPeerDetectionRate::high;
    expected.serverAddress = chosenHost;
    expected.username = "user@corvantis.test";
    expected.useExtendedAuthentication = true;
    expected.disconnectOnSleep = false;
    EXPECT_EQ(*manager->storedConfiguration(), expected);
    EXPECT_TRUE(manager->isEnabled());
    EXPECT_EQ(manager->status(), platform::network::VPNStatus::connecting);

    for (const auto step : {platform::network::VPNStep::loadFromPreferences, platform::network::VPNStep::saveToPreferences,
                            platform::network::VPNStep::startTunnel}) {
        // Each step fails once in turn. Loading or saving failures print a line starting with
        // "error: ", a failed tunnel start prints without it, and every print contains "could not
        // be".
        manager->faults.fail(step);
        ::testing::internal::CaptureStdout();
        view->startIkev2Connection();
        environment.runMainQueue();
        const auto printed = ::testing::internal::GetCapturedStdout();
        // heal restores the step, so the next round fails only its own.
        manager->faults.heal(step);
        EXPECT_EQ(printed.starts_with("error: "), step != platform::network::VPNStep::startTunnel) << printed;
        EXPECT_NE(printed.find("could not be"), std::string::npos) << printed;
    }
}

TEST_F(ConnectViewTest, TheIkev2StartGoesToTheHelperAndTheManagersStatusFollowsItsAnswer) {
    using platform::network::VPNStatus;
    const auto manager = platform::network::VPNManager::sharedManager();
    // With this provider, a start of the manager becomes a call to the helper.
    manager->setTunnelProvider(std::make_shared<corvantis::HelperIKEv2Tunnel>(helper));
    UserSettings::setUsername("alice");
    UserSettings::setVpnPassword("secret-pass");
    const std::string ikev2 = "connectToIKEv2ServerWithSettings:andPassword:withReply:";
    const auto start = [&] {
        environment.helper->clear();
        view->startIkev2Connection();
        environment.runMainQueue();
    };
    const auto answer = [&](corvantis::helper::IKEv2TunnelResult result) {
        // The helper's answer carries the result as its integer value under "reply".
        environment.helper->answer(0, nlohmann::json{{"reply", static_cast<int>(result)}});
        environment.runMainQueue();
    };

    start();
    ASSERT_EQ(environment.helper->selectors(), std::vector<std::string>{ikev2});
    const auto call = environment.helper->calls().at(0).call;
    EXPECT_EQ(call.arguments.at(0).at("serverAddress"), chosenHost);
    EXPECT_EQ(call.arguments.at(0).at("username"), "alice");
    EXPECT_EQ(call.arguments.at(1), "secret-pass");
    EXPECT_EQ(manager->status(), VPNStatus::connecting);
    answer(corvantis::helper::IKEv2TunnelResult::connected);
    EXPECT_EQ(manager->status(), VPNStatus::connected);

    start();
    answer(corvantis::helper::IKEv2TunnelResult::failed);
    EXPECT_EQ(manager->status(), VPNStatus::disconnected);

    // No strongSwan on the helper's machine: the model as before, connecting and nothing more.
    start();
    answer(corvantis::helper::IKEv2TunnelResult::unavailable);
    // An unavailable result leaves the status at connecting.
    EXPECT_EQ(manager->status(), VPNStatus::connecting);

    // Stopped before the answer: the helper is told, and the late answer changes nothing.
    start();
    // Stopping before the answer sends disconnectIKEv2, and the later connected answer leaves the
    // status disconnected.
    manager->stopVPNTunnel();
    environment.runMainQueue();
    EXPECT_EQ(environment.helper->selectors(), (std::vector<std::string>{ikev2, "disconnectIKEv2"}));
    answer(corvantis::helper::IKEv2TunnelResult::connected);
    EXPECT_EQ(manager->status(), VPNStatus::disconnected);

    // No password stored: nothing goes to the helper, the start fails.
    UserSettings::setVpnPassword("");
    start();
    // An empty password sends nothing, and the status ends disconnected.
    EXPECT_TRUE(environment.helper->selectors().empty());
    EXPECT_EQ(manager->status(), VPNStatus::disconnected);
}

TEST_F(ConnectViewTest, ShowFadesInHideIsImmediateAndTheLocationPillFitsItsName) {
    // hide() applies at once, including the connect button's alpha of 0.
    view->hide();
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->btnConnect->alphaValue(), 0);
    view->show();
    EXPECT_FALSE(view->isHidden());
    EXPECT_EQ(view->alphaValue(), 1);
    EXPECT_EQ(view->lblLocation->stringValue(), std::string("NL - ") + chosenHost);
    EXPECT_GT(view->animationView->playCount(), 0);
    EXPECT_EQ(view->connectionState, ConnectionState::disconnected);

    const double originY = *view->locationButtonOriginY;
    // The button is moved 30 points after the first record, to show that aligning does not record
    // its position again.
    view->btnLocation->setFrameOrigin({0, originY + 30});
    view->alignLocationLabel();
    EXPECT_EQ(*view->locationButtonOriginY, originY) << "recorded once";
    const auto label = view->lblLocation->frame();
    const auto button = view->btnLocation->frame();
    // The button is 49 points wider than the label, the arrow starts at the label's right edge,
    // and the button stays centred at x 150.
    EXPECT_EQ(button.width(), label.width() + 49);
    EXPECT_EQ(view->imgLocationArrow->frame().minX(), label.maxX());
    EXPECT_DOUBLE_EQ(button.midX(), 150);
}

}  // namespace
