/*
 * Picks where the status items live, and picks again whenever a tray appears or leaves. `start`
 * reads CORVANTIS_TRAY once. Unless that forces a kind, the chooser hears three things: MANAGER
 * messages and the watched manager window's destruction through `handle`, and NameOwnerChanged for
 * the watcher's name on the session bus. An arrival calls `choose` on the next main-queue turn and
 * a departure only after `returnWait`; both posted blocks do nothing once `lifetime_` has expired
 * with the chooser. `choose` compares `bestKind` with the tray in use and swaps trays only on a
 * change.
 */
#include "platform/display/TrayChooser.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/display/StatusNotifierTray.hpp"
#include "platform/display/StripTray.hpp"
#include "platform/display/XConnection.hpp"
#include "platform/display/XEmbedTray.hpp"
#include "platform/foundation/Console.hpp"

#include <cstdlib>
#include <cstring>

namespace platform::display {

std::string_view name(Tray::Kind kind) {
    switch (kind) {
        case Tray::Kind::statusNotifierItem: return "sni";
        case Tray::Kind::xembed: return "xembed";
        case Tray::Kind::strip: return "strip";
    }
    // Reached only for a value outside the enum's three members.
    return "strip";
}

// Matching through `name` keeps the accepted spellings the same as the logged ones; an empty or
// unknown setting gives none, so the chooser watches instead.
std::optional<Tray::Kind> forcedTrayKind(std::string_view setting) {
    for (const auto kind : {Tray::Kind::statusNotifierItem, Tray::Kind::xembed, Tray::Kind::strip}) {
        if (setting == name(kind)) return kind;
    }
    return std::nullopt;
}

TrayChooser::TrayChooser(XConnection& connection, TrayHandler use) : connection_(connection), use_(std::move(use)) {}

TrayChooser::~TrayChooser() {
    sd_bus_slot_unref(watcherMatch_);
}

void TrayChooser::start() {
    const char* setting = std::getenv("CORVANTIS_TRAY");
    // An unset variable reads as empty, which matches no kind.
    forced_ = forcedTrayKind(setting != nullptr ? setting : "");
    if (!forced_) {
        // Listening before looking, so that a tray starting in between is not missed. A tray
        // manager announces itself to the root window.
        connection_.addRootEvents(StructureNotifyMask);
        bus_ = SessionBus::connect();
        if (bus_) {
            const std::string rule =
                "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
                std::string(StatusNotifierTray::watcherName) + "'";
            // arg0 matches the name whose owner changed, so only the watcher's comings and goings
            // reach `watcherChanged`.
            sd_bus_add_match(bus_->bus(), &watcherMatch_, rule.c_str(), watcherChanged, this);
            bus_->watch();
        }
    }
    choose();
}

void TrayChooser::handle(const XEvent& event) {
    if (forced_) return;
    if (XEmbedTray::announcesManager(connection_, event)) {
        chooseSoon();
    } else if (event.type == DestroyNotify && manager_ != None && event.xdestroywindow.window == manager_) {
        manager_ = None;
        chooseAfterReturnWait();
    }
}

void TrayChooser::chooseSoon() {
    // Not from inside an event or bus handler: trays are made and dropped here.
    const std::weak_ptr<int> alive = lifetime_;
    dispatch::DispatchQueue::main()->async([this, alive] {
        if (!alive.expired()) choose();
    });
}

void TrayChooser::chooseAfterReturnWait() {
    const std::weak_ptr<int> alive = lifetime_;
    dispatch::DispatchQueue::main()->asyncAfter(returnWait, [this, alive] {
        if (!alive.expired()) choose();
    });
}

void TrayChooser::watchManager() {
    const ::Window manager = XEmbedTray::manager(connection_);
    // `manager_` keeps the last manager seen until its DestroyNotify clears it, so the same window
    // is not selected on twice.
    if (manager == None || manager == manager_) return;
    manager_ = manager;
    XSelectInput(connection_.display(), manager_, StructureNotifyMask);
}

Tray::Kind TrayChooser::bestKind(std::string& reason) {
    if (forced_) return *forced_;
    if (bus_ && bus_->hasOwner(StatusNotifierTray::watcherName)) return Tray::Kind::statusNotifierItem;
    // The reason grows as kinds are ruled out, e.g. "no session bus, no XEmbed tray manager"
    // before the strip.
    reason = bus_ ? "no StatusNotifierWatcher on the session bus" : "no session bus";
    if (XEmbedTray::manager(connection_) != None) return Tray::Kind::xembed;
    reason += ", no XEmbed tray manager";
    return Tray::Kind::strip;
}

std::unique_ptr<Tray> TrayChooser::make(Tray::Kind kind, std::string& reason) {
    if (kind == Tray::Kind::statusNotifierItem) {
        if (auto bus = SessionBus::connect()) {
            if (auto tray = StatusNotifierTray::make(std::move(bus), connection_)) return tray;
            reason = "the session bus refused the item's name";
        } else {
            reason = "no session bus";
        }
        // A forced kind whose item fails goes straight to the strip, never to XEmbed; `reason`
        // then explains the fallback in the log.
        kind = !forced_ && XEmbedTray::manager(connection_) != None ? Tray::Kind::xembed : Tray::Kind::strip;
    }
    if (kind == Tray::Kind::xembed) return std::make_unique<XEmbedTray>(connection_);
    return std::make_unique<StripTray>();
}

void TrayChooser::choose() {
    if (!forced_) watchManager();
    std::string reason;
    const Tray::Kind best = bestKind(reason);
    // A watcher that returns within `returnWait` gives the same kind again, so the items stay put.
    if (current_ == best) return;
    // The old tray goes first, since a tray places the items while it lives.
    use_(nullptr);
    auto tray = make(best, reason);
    // The kind actually made, which after a fallback differs from `best`, so a later choice tries
    // the better kind again.
    current_ = tray->kind();
    std::string line = "Status item: " + std::string(name(tray->kind()));
    if (forced_) {
        line += " (CORVANTIS_TRAY)";
        // E.g. forced "sni" with the name refused logs "Status item: strip (CORVANTIS_TRAY), since
        // the session bus refused the item's name".
        if (*forced_ != tray->kind()) line += ", since " + reason;
    } else if (!reason.empty()) {
        line += " (" + reason + ")";
    }
    foundation::consoleLog(line);
    use_(std::move(tray));
}

int TrayChooser::watcherChanged(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto& chooser = *static_cast<TrayChooser*>(userdata);
    const char* name = nullptr;
    const char* oldOwner = nullptr;
    const char* newOwner = nullptr;
    if (sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
    // A non-empty new owner means a watcher arrived; an empty one means it left.
    if (newOwner != nullptr && *newOwner != '\0') {
        chooser.chooseSoon();
    } else {
        chooser.chooseAfterReturnWait();
    }
    return 0;
}

}  // namespace platform::display
