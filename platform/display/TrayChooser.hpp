#pragma once

#include "platform/display/SessionBus.hpp"
#include "platform/display/Tray.hpp"

#include <X11/Xlib.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::display {

class XConnection;

// The kind forced by CORVANTIS_TRAY ("sni", "xembed" or "strip"); none when unset or unknown.
std::optional<Tray::Kind> forcedTrayKind(std::string_view setting);

// The tray for this desktop, chosen again whenever one comes or goes: the one CORVANTIS_TRAY
// forces, for good; else a StatusNotifierItem while a watcher runs on the session bus, else an
// XEmbed tray while a tray manager owns the screen's tray selection, else the strip. At login the
// panel often starts after the application: the chooser watches for a tray manager (its MANAGER
// message on the root window) and for the watcher's name on the session bus, and moves the items
// into a better tray as soon as one appears. A tray that goes away has `returnWait` to come back
// (a panel restarting) before the items move to the best one left, the strip at worst. Each
// choice and its reason are logged. Main thread only.
class TrayChooser {
public:
    static constexpr std::chrono::seconds returnWait{3};
    // Takes the tray to show the items from now on; first none, so that the tray in use goes
    // before the next is made (a tray places the items while it lives).
    using TrayHandler = std::function<void(std::unique_ptr<Tray> tray)>;

    TrayChooser(XConnection& connection, TrayHandler use);
    ~TrayChooser();
    TrayChooser(const TrayChooser&) = delete;
    TrayChooser& operator=(const TrayChooser&) = delete;

    // Makes the first choice; then, unless CORVANTIS_TRAY forces one, watches.
    void start();
    // Sees the X events for the tray manager's comings and goings; takes none of them.
    void handle(const XEvent& event);

private:
    // Hands the best tray there is now to `use_` unless it is the one in use.
    void choose();
    void chooseSoon();
    void chooseAfterReturnWait();
    // The best kind this desktop offers now; `reason` says why no better one.
    Tray::Kind bestKind(std::string& reason);
    // A tray of `kind`, else of the next best kind this desktop offers.
    std::unique_ptr<Tray> make(Tray::Kind kind, std::string& reason);
    // Watches the window of the tray manager there is now, to hear when it goes.
    void watchManager();
    static int watcherChanged(sd_bus_message* message, void* userdata, sd_bus_error* error);

    XConnection& connection_;
    TrayHandler use_;
    std::optional<Tray::Kind> forced_;
    std::optional<Tray::Kind> current_;
    // Watches the watcher's name; none without a session bus.
    std::unique_ptr<SessionBus> bus_;
    sd_bus_slot* watcherMatch_ = nullptr;
    ::Window manager_ = None;
    // Work posted to the main queue checks this is alive first.
    std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace platform::display
