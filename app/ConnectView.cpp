/*
 * Runs the connect screen: one button starts or ends a VPN attempt, while labels, a looping
 * animation and a duration counter show the disconnected, connecting or connected look. A click
 * opens an attempt in attempt_, arms its deadline and a cycle of public-address checks, then
 * starts the tunnel through the helper (L2TP, OpenVPN) or the system VPN manager (IKEv2). Tunnel
 * answers and address checks both report to attempt_, and render() draws the look it chooses; the
 * connected display's one-time work runs on whichever confirmation comes first. Delayed blocks
 * carry the attempt number and a weak view reference, so work left from an ended attempt or a
 * destroyed view does nothing. disconnect() ends the attempt, cancels pending checks and takes
 * down routes and tunnels.
 */
#include "app/ConnectView.hpp"

#include "HelperService/CorvantisHelperController/HelperService.hpp"
#include "HelperService/CorvantisHelperInterface/RootCommand.hpp"
#include "app/AppDelegate.hpp"
#include "app/FontHelper.hpp"
#include "app/IPAPI.hpp"
#include "app/Ipify.hpp"
#include "app/Keychain.hpp"
#include "app/MainWindow.hpp"
#include "app/OpenVPNConnection.hpp"
#include "app/Reachability.hpp"
#include "app/UserSettings.hpp"
#include "platform/Services.hpp"
#include "platform/crashreporting/CrashReporter.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/ui/AnimationContext.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace std::chrono_literals;

namespace corvantis {

namespace {

// Any well-known public web host: only changes of the way out matter, the name is not resolved.
constexpr const char* reachabilityHost = "www.apple.com";
constexpr const char* l2tpSharedSecret = "velmortan";
constexpr const char* vpnPasswordId = "com.corvantis.password";
constexpr const char* disconnectedTimeKey = "disconnectedTime";
constexpr const char* durationKey = "duration";
constexpr const char* connectOnStartKey = "connectOnStart";
// A start within this many milliseconds of the last recorded disconnect waits 2 s first. For
// example, a disconnect stored at 10 000 and a click at 11 500 differ by 1 500, which is under 2
// 000, so the start is delayed.
constexpr std::int64_t reconnectGuardMilliseconds = 2000;

// Adds an info-level breadcrumb to the current crash reporter, so a later report shows which steps
// of this screen ran.
void breadcrumb(std::string category) {
    platform::crashreporting::CrashReporter::current()->addBreadcrumb(
        {platform::crashreporting::Level::info, std::move(category)});
}

std::shared_ptr<platform::foundation::UserDefaults> defaults() {
    return platform::foundation::UserDefaults::standard();
}

// IKEv2 failures go to standard output, as the platform's own samples print them.
void printLine(const std::string& text) {
    platform::foundation::consolePrint(text);
}

// Turns the command into the helper's command line and runs it; with no shared helper the command
// is dropped without notice.
void sendToHelper(const helper::RootCommand& command) {
    if (const auto helper = HelperService::shared()) helper->runCommand(helper::commandLine(command), {});
}

void restoreDefaultRoute() {
    if (const auto delegate = AppDelegate::shared()) delegate->restoreDefaultRoute();
}

// The completion's result is ignored; callers do not wait for the route change.
void removeDefaultRoute() {
    if (const auto delegate = AppDelegate::shared()) delegate->removeDefaultRoute([](bool) {});
}

// The default route after a cancel or a disconnect click: kept away while the Shield is in force.
void routesPerShield() {
    if (AppDelegate::isShieldInForce()) {
        removeDefaultRoute();
    } else {
        restoreDefaultRoute();
    }
}

std::shared_ptr<platform::ui::Image> image(const char* name) {
    return platform::ui::Image::named(name);
}

// What the person is told of a failed OpenVPN start: of the helper's refusals only a server name
// that does not resolve is one they can act on; the others are logged alone.
std::optional<std::string> alertTextOf(const OpenVpnStartAnswer& answer) {
    // Example: a refusal carrying an unresolved name yields the alert text with that name; a start
    // that connected, or a refusal without a name, yields nothing, so no alert is shown.
    if (answer.connected || !answer.unresolvedServerName) return std::nullopt;
    return "The VPN server's name could not be found (" + *answer.unresolvedServerName +
           "). Please, try again or contact Corvantis support";
}

}  // namespace

// Rounds to the nearest millisecond, so an offset of 1234.6 ms becomes 1235; the disconnect time
// is stored in this unit and compared in it.
std::int64_t millisecondsSince1970(platform::dispatch::WallTime date) {
    const double milliseconds = std::chrono::duration<double, std::milli>(date.time_since_epoch()).count();
    return static_cast<std::int64_t>(std::round(milliseconds));
}

// The three animation scenes are loaded once here, so changing the look only swaps the scene
// model. The IKEv2 settings object is kept and filled again on each IKEv2 start.
ConnectView::ConnectView(platform::ui::Rect frame)
    : View(frame),
      disconnectedAnimationSceneModel(platform::animation::Composition::named("disconnected")),
      connectingAnimationSceneModel(platform::animation::Composition::named("connecting")),
      connectedAnimationSceneModel(platform::animation::Composition::named("connected")),
      manager(platform::network::VPNManager::sharedManager()),
      protocolIKEv2(std::make_shared<platform::network::VPNProtocolIKEv2>()) {
    // The view owns its handlers, so they may hold it by a plain pointer.
    setActionHandler("btnConnectClick:", [this](platform::ui::Object* sender) { btnConnectClick(sender); });
    setActionHandler("btnLocationClick:", [this](platform::ui::Object* sender) { btnLocationClick(sender); });
    setActionHandler("btnSettingsClick:", [this](platform::ui::Object* sender) { btnSettingsClick(sender); });
}

// Needs the view to be owned by a shared pointer already; blocks capture the weak result so that
// they never keep the view alive.
std::weak_ptr<ConnectView> ConnectView::weakSelf() {
    return std::static_pointer_cast<ConnectView>(sharedView());
}

// Logs through the delegate's logger with a call site made from the given function name and the
// caller's source location; without a delegate the message is dropped.
void ConnectView::info(const std::string& message, std::string_view function, std::source_location where) const {
    if (const auto delegate = AppDelegate::shared()) {
        delegate->logger->info([&] { return message; }, {}, prq::CallSite(function, where.file_name(), where.line()));
    }
}

void ConnectView::error(const std::string& message, std::string_view function, std::source_location where) const {
    if (const auto delegate = AppDelegate::shared()) {
        delegate->logger->error([&] { return message; }, {}, prq::CallSite(function, where.file_name(), where.line()));
    }
}

// ---- The screen

void ConnectView::viewDidMoveToSuperview() {
    // Setup runs every time the view is placed in a superview.
    commonInit();
}

void ConnectView::commonInit() {
    // Changes on the mobile network are not counted as reachable. Every reachability change runs a
    // fresh address check, which also takes the place of any scheduled one.
    const auto reachability = Reachability::reachabilityWithHostname(reachabilityHost);
    if (reachability) reachability->reachableOnWWAN = false;
    platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kReachabilityChangedNotification, nullptr, nullptr, [view = weakSelf()](const platform::foundation::Notification&) {
            if (const auto self = view.lock()) self->checkConnectionState();
        });
    // Started only after the observer is registered, so no change notice can arrive unobserved.
    if (reachability) reachability->startNotifier();

    // The animation view starts invisible, behind the other layers and looping; show() fades it
    // in.
    animationView = platform::animation::AnimationView::named("disconnected");
    if (animationView) {
        animationView->setContentMode(platform::animation::ContentMode::center);
        animationView->setFrame(bounds());
        animationView->setAutoresizingMask(platform::ui::AutoresizingMask::widthSizable |
                                           platform::ui::AutoresizingMask::heightSizable);
        if (auto* layer = animationView->layer()) layer->zPosition = -1.0;
        animationView->setLoopAnimation(true);
        animationView->setAlphaValue(0);
    }
    // A view made without its scene (a test's stand-in) has no outlets to set up.
    if (!btnConnect || !viewContainer) return;
    btnConnect->setWantsLayer(true);
    btnConnect->setAlphaValue(0);
    if (animationView) {
        viewContainer->addSubview(animationView);
        animationView->setTranslatesAutoresizingMaskIntoConstraints(false);
    }
    // Connect-on-start is a simulated click, made only when not already connected, so it runs
    // through the same attempt logic as a user click.
    if (connectionState != ConnectionState::connected && defaults()->boolValue(connectOnStartKey)) btnConnect->performClick(this);
}

void ConnectView::show() {
    // Fades the screen in over 0.7 s, redraws from attempt_, then reconnects when the chosen city
    // no longer matches the server in use.
    MainWindow::shared().changeShowedLocation();
    setHidden(false);
    platform::ui::AnimationContext::runAnimationGroup(0.7, [this] {
        animator().setAlphaValue(1.0);
        if (animationView) animationView->animator().setAlphaValue(1.0);
        btnConnect->animator().setAlphaValue(1.0);
    });
    playAnimation();
    render();
    const auto chosen = UserSettings::hostname();
    // Example: connected to server A, the user picks city B in the list; on return B differs from
    // A, so the old tunnel is ended and B is dialled.
    const bool connectedElsewhere = connectionState == ConnectionState::connected && chosen != connectedHostname;
    // A city chosen while connecting: the tunnel on its way goes to the old server.
    const bool connectingElsewhere =
        connectionState == ConnectionState::connecting && attempt_.tunnelStarted() && chosen != attempt_.tunnelHost();
    if (connectingElsewhere) connectedHostname = attempt_.tunnelHost();  // so the ending draws the reconnect look
    if (connectedElsewhere || connectingElsewhere) reconnectToChosenServer();
}

// The delayed click holds the view strongly, so it still runs 3 s later unless the attempt number
// has changed by then.
void ConnectView::reconnectToChosenServer() {
    disconnect();
    // A click or another disconnect before then means the user wants no reconnect.
    const auto attempt = attempt_.number();
    platform::dispatch::DispatchQueue::main()->asyncAfter(3s,
                                                          [self = std::static_pointer_cast<ConnectView>(sharedView()), attempt] {
                                                              if (self->attempt_.number() != attempt) return;
                                                              // disconnect() draws the connecting look, and so
                                                              // sets the connecting state, when the chosen host
                                                              // differs from the connected one; forcing
                                                              // disconnected here makes the click start a new
                                                              // attempt instead of cancelling one.
                                                              self->connectionState = ConnectionState::disconnected;
                                                              self->btnConnect->performClick(self.get());
                                                          });
}

void ConnectView::hide() {
    setAlphaValue(0.0);
    setHidden(true);
    if (animationView) {
        animationView->setAlphaValue(0.0);
        // Nobody sees the pulse now; showing the screen plays it again.
        animationView->stop();
    }
    if (btnConnect) btnConnect->setAlphaValue(0.0);
}

void ConnectView::playAnimation() {
    if (animationView) animationView->play();
}

// Sizes the label to its text plus 4, the button to the label plus 27 and 22, puts the arrow at
// the label's right edge and centres the button. Example: text 100 pt wide gives a 104 pt label
// and a 153 pt button, at x 123.5 in a 400 pt view. The first run records the button's resting
// height, used by later moves.
void ConnectView::alignLocationLabel() {
    platform::ui::TextAttributes attributes;
    attributes.font = montserratMediumFont(12);
    const double width = platform::ui::TextMeasurer::sizeOf(lblLocation->stringValue(), attributes).width;
    auto label = lblLocation->frame();
    label.size.width = width + 4;
    lblLocation->setFrame(label);
    auto button = btnLocation->frame();
    button.size.width = label.width() + 27 + 22;
    btnLocation->setFrame(button);
    auto arrow = imgLocationArrow->frame();
    arrow.origin.x = label.maxX();
    imgLocationArrow->setFrame(arrow);
    button.origin.x = frame().width() / 2 - button.width() / 2;
    btnLocation->setFrame(button);
    if (!locationButtonOriginY) locationButtonOriginY = btnLocation->animator().frame().origin.y;
}

void ConnectView::btnLocationClick(platform::ui::Object*) {
    MainWindow::shared().switchToView(corvantis::View::locationsView);
}

void ConnectView::btnSettingsClick(platform::ui::Object*) {
    MainWindow::shared().switchToView(corvantis::View::settingsView);
}

// ---- The connection

void ConnectView::btnConnectClick(platform::ui::Object*) {
    // Stamped on every click, also a cancel or disconnect click; only the timeout report reads it.
    connectingTime = platform::foundation::DateFormatter("yyyy-MM-dd h:mm:ss").string(platform::Services::current().wallNow());
    breadcrumb("btnConnectClick(_ :)");
    // The current state picks the click's meaning: disconnected starts an attempt, connecting
    // cancels it, connected ends the tunnel.
    switch (connectionState) {
        case ConnectionState::disconnected: {
            beginAttempt();
            const auto attempt = attempt_.number();
            showConnectingButton();
            // The checks end the attempt also when its start waits for something that never comes.
            timeoutValue = 1;
            scheduleCheck(2s);
            // With the internet known to be up, the tunnel starts at once or after the reconnect
            // guard. Without it, and with no kill switch, one address probe decides first; with
            // the kill switch, a route to the saved server is added and the start waits for it.
            if (internetActive) {
                const auto last = defaults()->integer(disconnectedTimeKey);
                // A stored time of 0 means no disconnect has been recorded, so no wait applies.
                if (last != 0 &&
                    millisecondsSince1970(platform::Services::current().wallNow()) - last < reconnectGuardMilliseconds) {
                    info("Finishing previous connection", "btnConnectClick(_:)");
                    platform::dispatch::DispatchQueue::main()->asyncAfter(2s, [view = weakSelf(), attempt] {
                        if (const auto self = view.lock()) self->startConnectionUnlessCancelled(attempt);
                    });
                } else {
                    startConnection();
                }
            } else if (!UserSettings::isKillSwitchEnabled()) {
                probeInternet();
            } else {
                if (const auto delegate = AppDelegate::shared()) {
                    // The route result is ignored; the start happens only if this attempt is still
                    // the current one.
                    delegate->addSavedServerToRoute([view = weakSelf(), attempt](bool) {
                        if (const auto self = view.lock()) self->startConnectionUnlessCancelled(attempt);
                    });
                }
                routesPerShield();
            }
            break;
        }
        case ConnectionState::connecting:
            // Setting the connected host to the current choice makes disconnect() draw the
            // disconnected look rather than the connecting one.
            connectedHostname = UserSettings::hostname();
            routesPerShield();
            disconnect();
            btnConnect->setEnabled(true);
            break;
        case ConnectionState::connected:
            // With the Shield in force the default route stays removed even after the tunnel ends.
            if (!AppDelegate::isShieldInForce()) restoreDefaultRoute();
            disconnect();
            break;
    }
}

// Cancels any probe left from before, records the click time in attempt_ and arms the deadline
// attempt_ derives from it.
void ConnectView::beginAttempt() {
    if (probe_) probe_->cancel();
    probe_.reset();
    attempt_.clicked(platform::Services::current().clock()->now());
    armDeadline();
}

// Cancels the probe and the deadline before attempt_ records the end, so neither can act on the
// next attempt.
void ConnectView::endAttempt() {
    if (probe_) probe_->cancel();
    probe_.reset();
    if (deadline_) deadline_->cancel();
    deadline_.reset();
    attempt_.ended();
}

// Any earlier deadline is cancelled first; when attempt_ gives no deadline none is armed. The
// delay is the deadline less the current clock, and the block carries this attempt's number.
void ConnectView::armDeadline() {
    if (deadline_) deadline_->cancel();
    const auto due = attempt_.deadline();
    if (!due) return;
    deadline_ = platform::dispatch::WorkItem::make([view = weakSelf(), attempt = attempt_.number()] {
        if (const auto self = view.lock()) self->deadlinePassed(attempt);
    });
    platform::dispatch::DispatchQueue::main()->asyncAfter(*due - platform::Services::current().clock()->now(), deadline_);
}

void ConnectView::deadlinePassed(ConnectionAttempt::Number attempt) {
    // However the checks fared (hanging lookups, reachability changes that replace every check
    // before it answers), the attempt ends here.
    if (attempt != attempt_.number() || connectionState != ConnectionState::connecting) return;
    // Logs the counter as the checks left it, then gives up as a check-driven time-out would.
    info("Timeout: " + std::to_string(timeoutValue) + "/" + std::to_string(maximumChecks), "timedOut()");
    giveUp();
}

// A delayed start runs only if no click or disconnect has ended its attempt meanwhile.
void ConnectView::startConnectionUnlessCancelled(ConnectionAttempt::Number attempt) {
    if (attempt == attempt_.number()) startConnection();
}

// One lookup of the public address, run on a background queue, with the answer moved to the main
// queue. An address means the internet works and the tunnel starts; no address ends the attempt
// with an alert.
void ConnectView::probeInternet() {
    const auto attempt = attempt_.number();
    // Kept in probe_ as well as in workItem, so a check started during the probe does not cancel
    // it.
    probe_ = startLookup([view = weakSelf(), attempt](platform::dispatch::WorkItemPtr) {
        Ipify::getPublicIPAddress([view, attempt](platform::foundation::Expected<std::string> result) {
            platform::dispatch::DispatchQueue::main()->async([view, attempt, found = result.hasValue()] {
                const auto self = view.lock();
                // Whatever checked the address meanwhile, the click stands until the user ends it.
                if (!self || self->attempt_.number() != attempt) return;
                self->probe_.reset();
                if (found) return self->startConnection();
                // The pending check is cancelled so it cannot run against the abandoned start.
                if (self->nextCheck_) self->nextCheck_->cancel();
                if (const auto delegate = AppDelegate::shared()) {
                    delegate->alert("Corvantis",
                                    "You are not connected to the Internet. Please, check your connection and try again", "Ok",
                                    std::nullopt, [](bool) {});
                }
                self->showDisconnectedButton();
            });
        });
    });
}

// Only the newest lookup, and only while not cancelled, may act; an older answer that arrives
// after a newer lookup began is dropped.
bool ConnectView::isCurrentLookup(const platform::dispatch::WorkItemPtr& item) const {
    return item == workItem && !item->isCancelled();
}

// Cancels the previous lookup unless it is the probe, then runs the new one on a background queue.
// The block reaches its own item through a weak slot, since a strong one would make the item own
// itself.
platform::dispatch::WorkItemPtr ConnectView::startLookup(std::function<void(platform::dispatch::WorkItemPtr)> lookup) {
    if (workItem && workItem != probe_) workItem->cancel();
    // The block hands its own item on, so that its answer can tell later whether it still counts.
    auto slot = std::make_shared<std::weak_ptr<platform::dispatch::WorkItem>>();
    auto item = platform::dispatch::WorkItem::make([lookup = std::move(lookup), slot] {
        if (const auto self = slot->lock()) lookup(self);
    });
    *slot = item;
    workItem = item;
    platform::dispatch::DispatchQueue::global()->async(item);
    return item;
}

// Keeps at most one check pending: a new schedule cancels the older one.
void ConnectView::scheduleCheck(platform::dispatch::Duration delay) {
    if (nextCheck_) nextCheck_->cancel();
    nextCheck_ = platform::dispatch::WorkItem::make([view = weakSelf()] {
        if (const auto self = view.lock()) self->checkConnectionState();
    });
    platform::dispatch::DispatchQueue::main()->asyncAfter(delay, nextCheck_);
}

// Asks the first address service; on failure marks the internet inactive and asks the second; if
// both fail, the failure is handled on the main queue while this lookup is still the current one.
void ConnectView::checkConnectionState() {
    info("Getting public ip...", "checkConnectionState()");
    // This check takes the place of the cycle's step that was due: its own answer says what follows.
    if (nextCheck_) nextCheck_->cancel();
    startLookup([view = weakSelf()](platform::dispatch::WorkItemPtr item) {
        Ipify::getPublicIPAddress([view, item](platform::foundation::Expected<std::string> address) {
            const auto self = view.lock();
            if (!self) return;
            if (address) return self->connectionChanged(address.value(), item);
            self->info("Retrying ip...", "checkConnectionState()");
            self->internetActive = false;
            IPAPI::Service::defaultService().fetch(
                std::nullopt, {IPAPI::Result::Key::ipAddress}, IPAPI::Service::defaultLanguage,
                [view, item](std::optional<IPAPI::Result> result, std::optional<platform::foundation::Error>) {
                    const auto self = view.lock();
                    if (!self) return;
                    if (result) return self->connectionChanged(result->ipAddress, item);
                    platform::dispatch::DispatchQueue::main()->async([view, item] {
                        const auto self = view.lock();
                        if (self && self->isCurrentLookup(item)) self->handleLookupFailure();
                    });
                });
        });
    });
}

// A connected tunnel with no address counts as dropped. While connecting, the failure counts
// toward the time-out and the next check follows in 1 s. When disconnected, only the down script
// runs.
void ConnectView::handleLookupFailure() {
    info("Error getting public IP", "checkConnectionState()");
    internetActive = false;
    switch (connectionState) {
        case ConnectionState::connected:
            info("Connection dropped", "checkConnectionState()");
            disconnect();
            break;
        case ConnectionState::connecting:
            if (timedOut()) {
                disconnect();
            } else {
                scheduleCheck(1s);
            }
            break;
        case ConnectionState::disconnected:
            if (const auto delegate = AppDelegate::shared()) delegate->runDownScript();
            break;
    }
}

// With no work item the answer is always taken, whatever lookup is current.
void ConnectView::connectionChanged(const std::optional<std::string>& ip) {
    connectionChanged(ip, nullptr);
}

void ConnectView::connectionChanged(const std::optional<std::string>& ip, const platform::dispatch::WorkItemPtr& item) {
    // Any answer proves the internet is up, even one from a lookup that no longer counts.
    internetActive = true;
    platform::dispatch::DispatchQueue::main()->async([view = weakSelf(), ip, item] {
        const auto self = view.lock();
        if (!self || (item && !self->isCurrentLookup(item))) return;
        self->addressArrived(ip);
    });
}

// Without a city list no address can be matched, so the attempt is ended. An address equal to a
// city's address is the tunnel's; attempt_ says whether this match moves the attempt to connected.
void ConnectView::addressArrived(const std::optional<std::string>& ip) {
    info(ip.value_or("nil"), "connectionChanged(ip:)");
    const auto delegate = AppDelegate::shared();
    if (!delegate || !delegate->allCities) {
        breadcrumb("citiesList is nil");
        disconnect();
        return;
    }
    const bool matches = std::ranges::any_of(*delegate->allCities, [&](const auto& city) { return city->address == ip; });
    if (matches) {
        if (attempt_.addressMatched()) {
            info("Connection state: connected", "connectionChanged(ip:)");
            if (deadline_) deadline_->cancel();
            // The address can confirm the tunnel before the helper reports it up.
            render();
        }
        return;
    }
    // A foreign address ends a connected tunnel, counts toward the time-out while connecting, and
    // only re-enables the button when disconnected.
    switch (connectionState) {
        case ConnectionState::connected:
            info("Connection dropped", "connectionChanged(ip:)");
            disconnect();
            break;
        case ConnectionState::connecting:
            info("IP doesn't match server's address. Retrying...", "connectionChanged(ip:)");
            if (timedOut()) {
                disconnect();
            } else {
                scheduleCheck(2s);
            }
            break;
        case ConnectionState::disconnected: btnConnect->setEnabled(true); break;
    }
}

// Example with maximumChecks at 3: the first call moves the counter 1 to 2, the second 2 to 3, and
// the third finds 3 not below 3 and gives up.
bool ConnectView::timedOut() {
    info("Timeout: " + std::to_string(timeoutValue) + "/" + std::to_string(maximumChecks), "timedOut()");
    if (timeoutValue < maximumChecks) {
        ++timeoutValue;
        return false;
    }
    giveUp();
    return true;
}

// Alerts the user and reports the time-out with server, port type and start time.
void ConnectView::giveUp() {
    if (const auto delegate = AppDelegate::shared()) {
        delegate->alert("Corvantis", "Connection timeout. Please, try again or contact Corvantis support", "OK", std::nullopt,
                        [](bool) {});
    }
    const auto server = UserSettings::hostname().value_or("");
    const char* port = UserSettings::savedOpenVPNPort() == OpenVPNPort::TCP ? "TCP" : "UDP";
    const auto started = connectingTime.value_or("");
    platform::crashreporting::CrashReporter::current()->captureMessage("Connection timeout",
                                                                       [&](platform::crashreporting::Scope& scope) {
                                                                           scope.setExtra(server, "server_address");
                                                                           scope.setExtra(port, "port");
                                                                           scope.setExtra(started, "connect_started");
                                                                       });
    // Setting the connected host to the current choice and the state to connecting makes
    // disconnect() run its full teardown and then draw the disconnected look.
    connectedHostname = UserSettings::hostname();
    connectionState = ConnectionState::connecting;
    disconnect();
    // The counter and button are reset after the teardown, ready for a new click.
    timeoutValue = 1;
    btnConnect->setEnabled(true);
}

// Stops any duration timer, restarts the counter, records the tunnel's host and start time in
// attempt_ and re-arms the deadline from that start.
void ConnectView::startConnection() {
    info("Starting new connection", "startConnection()");
    if (durationTimer) durationTimer->invalidate();
    timeoutValue = 1;
    attempt_.tunnelStarting(UserSettings::hostname(), platform::Services::current().clock()->now());
    armDeadline();
    // Checks confirm the tunnel or give the attempt up: reachability changes alone may never come.
    scheduleCheck(2s);
    const auto attempt = attempt_.number();
    const auto helper = HelperService::shared();
    switch (UserSettings::savedProtocol()) {
        case Protocol::L2TP:
            // Without a helper neither L2TP nor OpenVPN can run; the break leads to the error
            // below.
            if (!helper) break;
            helper->connectToL2TPServerWithAddress(
                UserSettings::hostname(), UserSettings::username(), UserSettings::vpnPassword(), std::string(l2tpSharedSecret),
                [view = weakSelf(), attempt](int code) {
                    if (const auto self = view.lock()) {
                        // A code of -1 counts as the tunnel being up; any other code is a failure,
                        // logged with the code and shown with no alert.
                        self->tunnelAnswered(attempt, code == -1, std::nullopt, "L2TP connection error: " + std::to_string(code),
                                             std::nullopt);
                    }
                });
            return;
        case Protocol::OpenVPN:
            if (!helper) break;
            OpenVPNConnection().connectUsingServerAddress(
                UserSettings::hostname(), UserSettings::username(), UserSettings::vpnPassword(),
                [view = weakSelf(), attempt](OpenVpnStartAnswer answer) {
                    const auto self = view.lock();
                    if (!self || self->attempt_.number() != attempt) return;
                    // The connected host is taken from the current setting when the answer
                    // arrives.
                    self->connectedHostname = UserSettings::hostname();
                    // The helper client set the delegate's tunnel gateway from this very reply just
                    // before; from here on it is this attempt's.
                    const auto delegate = AppDelegate::shared();
                    self->tunnelAnswered(attempt, answer.connected, delegate ? delegate->openVpnGateway : std::nullopt,
                                         "OpenVPN connection error", alertTextOf(answer));
                });
            return;
        // IKEv2 gives no answer here; only the address checks or the deadline settle its attempt.
        case Protocol::IKEv2: startIkev2Connection(); return;
    }
    // Only a helper can run a tunnel; without one the attempt ends here rather than by time-out.
    error("The helper is not installed", "startConnection()");
    disconnect();
}

// attempt_ decides whether this answer still counts and keeps its gateway. A failure logs, shows
// the alert text if any and ends the attempt. On success, when the address check has already run
// the connected display, only the route is still missing, since the gateway was unknown then.
void ConnectView::tunnelAnswered(ConnectionAttempt::Number attempt, bool up, std::optional<std::string> gateway,
                                 const std::string& failure, const std::optional<std::string>& alertText) {
    // The user ended that attempt: its tunnel is being taken down, and a newer attempt is not its.
    if (!attempt_.tunnelAnswered(attempt, up, std::move(gateway))) return;
    if (!up) {
        error(failure, "startConnection()");
        if (const auto delegate = AppDelegate::shared(); delegate && alertText) {
            delegate->alert("Corvantis", *alertText, "OK", std::nullopt, [](bool) {});
        }
        disconnect();
        return;
    }
    if (attempt_.connectedDisplayShown()) addTunnelRoute();  // the address check did the rest
    render();
}

// The chosen host serves as both remote identifier and server address. The manager loads its
// preferences, takes a copy of these settings, is enabled, saves and starts the tunnel; an error
// at any step is printed and stops the chain.
void ConnectView::startIkev2Connection() {
    using platform::network::IKEv2AuthenticationMethod;
    using platform::network::IKEv2DeadPeerDetectionRate;
    protocolIKEv2->remoteIdentifier = UserSettings::hostname();
    protocolIKEv2->localIdentifier = UserSettings::username();
    protocolIKEv2->authenticationMethod = IKEv2AuthenticationMethod::none;
    protocolIKEv2->deadPeerDetectionRate = IKEv2DeadPeerDetectionRate::high;
    protocolIKEv2->passwordReference = Keychain::passwordForVPNID(vpnPasswordId);
    protocolIKEv2->serverAddress = UserSettings::hostname();
    protocolIKEv2->username = UserSettings::username();
    protocolIKEv2->useExtendedAuthentication = true;
    protocolIKEv2->disconnectOnSleep = false;
    manager->loadFromPreferences(
        [manager = manager, configuration = protocolIKEv2](std::optional<platform::foundation::DomainError> loadError) {
            if (loadError) return printLine("error: " + loadError->localizedDescription);
            // A copy is handed over, so later edits of protocolIKEv2 do not change the saved
            // configuration.
            manager->setProtocolConfiguration(std::make_shared<const platform::network::VPNProtocolIKEv2>(*configuration));
            manager->setEnabled(true);
            manager->saveToPreferences([manager](std::optional<platform::foundation::DomainError> saveError) {
                if (saveError) return printLine("error: " + saveError->localizedDescription);
                if (const auto startError = manager->startVPNTunnel()) printLine(startError->localizedDescription);
            });
        });
}

// Always ends the attempt and cancels the next check; the rest runs only when not already
// disconnected.
void ConnectView::disconnect() {
    breadcrumb("disconnect()");
    info("Disconnecting", "disconnect()");
    endAttempt();
    // The ended attempt's checks must not count for the next one.
    if (nextCheck_) nextCheck_->cancel();
    if (connectionState == ConnectionState::disconnected) return;
    if (workItem) workItem->cancel();
    const auto delegate = AppDelegate::shared();
    // The gateway is parsed before the route removal is sent; an unparseable value sends nothing.
    if (delegate && delegate->openVpnGateway) {
        if (const auto tunnelGateway = helper::Ipv4Address::parse(*delegate->openVpnGateway)) {
            sendToHelper(helper::DeleteTunnelRoute{*tunnelGateway});
        }
    }
    if (const auto helper = HelperService::shared()) helper->terminateAllVpnConnections();
    if (delegate) delegate->runDownScript();
    lblDuration->setHidden(true);
    if (durationTimer) durationTimer->invalidate();
    lblDuration->setStringValue("00:00:00");
    // A host still equal to the chosen one draws the disconnected look; a different choice draws
    // the connecting look, as a reconnect to the new server follows.
    if (UserSettings::hostname() == connectedHostname) {
        showDisconnectedButton();
    } else {
        showConnectingButton();
    }
}

// ---- The displays

void ConnectView::moveLocationButtonBack() {
    // Before alignLocationLabel has recorded the resting height there is nothing to move back to.
    if (!locationButtonOriginY) return;
    auto frame = btnLocation->frame();
    frame.origin.y = *locationButtonOriginY;
    btnLocation->animator().setFrame(frame);
}

// Swaps the scene, keeps it looping and plays it; the completion is ignored.
void ConnectView::showAnimation(const std::shared_ptr<const platform::animation::Composition>& scene) {
    if (!animationView) return;
    animationView->setSceneModel(scene);
    animationView->setLoopAnimation(true);
    animationView->play([](bool) {});
}

void ConnectView::showDisconnectedButton() {
    breadcrumb("showDisconnectedButton()");
    // The stored time feeds the reconnect guard of the next click; a failed write is only logged.
    if (const auto stored = defaults()->set(millisecondsSince1970(platform::Services::current().wallNow()), disconnectedTimeKey);
        !stored) {
        error("The disconnect time could not be saved: " + stored.error().message, "showDisconnectedButton()");
    }
    moveLocationButtonBack();
    // The state changes with the drawing, so a click now starts an attempt.
    connectionState = ConnectionState::disconnected;
    btnConnect->setImage(image("ConnectButtonOff"));
    btnConnect->setAlternateImage(image("ConnectButtonOffPressed"));
    lblConnectTo->setStringValue("Connect to");
    MainWindow::shared().setStatusBarIcon(false);
    showAnimation(disconnectedAnimationSceneModel);
    lblDuration->setAlphaValue(0);
    lblDuration->setHidden(true);
    lblConnectTo->setHidden(false);
}

void ConnectView::showConnectingButton() {
    breadcrumb("showConnectingButton()");
    moveLocationButtonBack();
    lblConnectTo->setStringValue("Connecting");
    // Drawing this look also makes a click cancel rather than start.
    connectionState = ConnectionState::connecting;
    btnConnect->setImage(image("ConnectButtonOff"));
    btnConnect->setAlternateImage(image("ConnectButtonOffPressed"));
    MainWindow::shared().setStatusBarIcon(false);
    showAnimation(connectingAnimationSceneModel);
    lblDuration->setAlphaValue(0);
    lblDuration->setHidden(true);
    lblConnectTo->setHidden(false);
}

void ConnectView::addTunnelRoute() const {
    // The gateway comes from attempt_, so only this attempt's tunnel gets a route, and only for
    // OpenVPN with a parseable address.
    const auto& named = attempt_.gateway();
    const auto tunnelGateway = named ? helper::Ipv4Address::parse(*named) : std::nullopt;
    if (UserSettings::savedProtocol() == Protocol::OpenVPN && tunnelGateway) {
        sendToHelper(helper::AddTunnelRoute{*tunnelGateway});
    }
}

void ConnectView::render() {
    // Draws the look attempt_ chooses; the connected look needs a tunnel started in this attempt.
    switch (attempt_.look()) {
        case ConnectionLook::disconnected: showDisconnectedButton(); break;
        case ConnectionLook::connecting: showConnectingButton(); break;
        case ConnectionLook::connected:
            // The first time for a tunnel of this attempt, the display's work is done too. A state
            // set with no tunnel of this attempt behind it leaves the display as it was.
            if (attempt_.connectedDisplayShown()) {
                drawConnectedLook();
            } else if (attempt_.tunnelStarted()) {
                runConnectedDisplay();
            }
            break;
    }
}

void ConnectView::showConnectedButton() {
    // Already connected means the display work has been done.
    if (connectionState == ConnectionState::connected) return;
    runConnectedDisplay();
}

void ConnectView::runConnectedDisplay() {
    // Once per attempt, whichever of the helper's report and the address check comes first.
    if (attempt_.connectedDisplayShown()) return;
    // Marked done before the work, so a second confirmation arriving meanwhile returns at the
    // check above.
    attempt_.connectedDisplayDone();
    breadcrumb("showConnectedButton()");
    connectedHostname = UserSettings::hostname();
    // The DNS cache is flushed so names resolve through the new tunnel.
    sendToHelper(helper::FlushDnsCache{});
    // Before the helper reported this tunnel no gateway of it is known.
    if (attempt_.tunnelReported()) addTunnelRoute();
    // With the kill switch on, the default route is removed so traffic goes only through the
    // tunnel.
    if (UserSettings::isKillSwitchEnabled()) removeDefaultRoute();
    // The counter restarts at 0 for this tunnel.
    if (const auto stored = defaults()->set(0, durationKey); !stored) {
        error("The duration could not be saved: " + stored.error().message, "showConnectedButton()");
    }
    // One timer at a time: a second one would count every second twice.
    if (durationTimer) durationTimer->invalidate();
    durationTimer = platform::dispatch::Timer::scheduledTimer(1s, true, [view = weakSelf()](platform::dispatch::Timer&) {
        if (const auto self = view.lock()) self->durationChange();
    });
    drawConnectedLook();
}

// Can run many times for one tunnel; it changes only the drawing, not routes or timers.
void ConnectView::drawConnectedLook() {
    lblDuration->setHidden(false);
    lblConnectTo->setHidden(true);
    platform::ui::AnimationContext::runAnimationGroup(1.0, [this] {
        // Raised from its resting place, so that drawing the look again does not raise it further.
        auto frame = btnLocation->frame();
        frame.origin.y = locationButtonOriginY.value_or(frame.origin.y) + 12;
        btnLocation->animator().setFrame(frame);
    });
    // The duration label fades in over 3 s, slower than the 1 s button move.
    platform::ui::AnimationContext::runAnimationGroup(3.0, [this] { lblDuration->animator().setAlphaValue(1.0); });
    btnConnect->setImage(image("ConnectButtonOn"));
    btnConnect->setAlternateImage(image("ConnectButtonOnPressed"));
    lblConnectTo->setStringValue("Connect to");
    MainWindow::shared().setStatusBarIcon(true);
    showAnimation(connectedAnimationSceneModel);
}

// Shows the stored count, then stores one more; the first tick after a reset shows 00:00:00 and
// stores 1, so the label trails the count by a second.
void ConnectView::durationChange() {
    const auto seconds = defaults()->integer(durationKey);
    lblDuration->setStringValue(timeFormatted(seconds));
    // A tick a second: a crash may cost the last seconds of the count, never a file write a second.
    if (const auto stored = defaults()->set(seconds + 1, durationKey, platform::foundation::UserDefaults::Write::coalesced);
        !stored) {
        error("The duration could not be saved: " + stored.error().message, "durationChange()");
    }
}

// Example: 3725 seconds gives 3725/3600 = 1 hour, 62 % 60 = 2 minutes and 3725 % 60 = 5 seconds,
// so 01:02:05; past 99 hours the hour field grows wider.
std::string ConnectView::timeFormatted(long long seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
    return text;
}

}  // namespace corvantis
