#include "platform/display/DisplayServer.hpp"

#include "platform/Services.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/display/KeyTranslation.hpp"
#include "platform/display/SavePanelPresenter.hpp"
#include "platform/display/TrayChooser.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Cursor.hpp"
#include "platform/ui/Event.hpp"
#include "platform/ui/Pasteboard.hpp"
#include "platform/ui/SavePanel.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/StatusBarWindow.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <utility>

namespace platform::display {

namespace {
// Presses closer than this in time and place count as one multiple click.
constexpr Time doubleClickMilliseconds = 400;
constexpr int doubleClickDistance = 4;
// Points of content one notch of the wheel scrolls.
constexpr double wheelStep = 30;

bool isStatusWindow(const ui::Window& window) {
    return dynamic_cast<const ui::StatusBarWindow*>(&window) != nullptr;
}

// Where a window goes in the stacking order, bottom first: by level, then by when it was last
// ordered front. A sheet goes right above its window, whatever its own level and whenever its
// window was last ordered front.
using StackingRank = std::tuple<int, std::size_t, int>;
StackingRank stackingRank(const ui::Window& window, const std::vector<std::shared_ptr<ui::Window>>& visible) {
    // The window of a modal session waits for its answer on top of everything it interrupted.
    if (&window == ui::Application::shared().modalWindow()) return {std::numeric_limits<int>::max(), 0, 0};
    const ui::Window* base = &window;
    while (base->sheetParent() != nullptr) base = base->sheetParent();
    const auto position = std::find_if(visible.begin(), visible.end(), [&](const auto& shown) { return shown.get() == base; });
    int depth = 0;
    for (const ui::Window* parent = window.sheetParent(); parent != nullptr; parent = parent->sheetParent()) ++depth;
    return {std::max(window.level(), base->level()), static_cast<std::size_t>(position - visible.begin()), depth};
}

dispatch::Duration seconds(double value) {
    return std::chrono::duration_cast<dispatch::Duration>(std::chrono::duration<double>(value));
}
}  // namespace

std::unique_ptr<DisplayServer> DisplayServer::connect(const std::string& displayName) {
    auto connection = XConnection::open(displayName);
    if (!connection) return nullptr;
    return std::unique_ptr<DisplayServer>(new DisplayServer(std::move(connection)));
}

DisplayServer::DisplayServer(std::unique_ptr<XConnection> connection)
    : connection_(std::move(connection)), clipboard_(std::make_shared<XClipboard>(*connection_)) {}

DisplayServer::~DisplayServer() {
    detach();
}

void DisplayServer::attach() {
    if (attached_) return;
    attached_ = true;
    screens_ = std::make_unique<RandrScreens>(*connection_);
    screenHeight_ = connection_->height();
    ui::Screen::setScreenFrames(screens_->frames());
    ui::StatusBar::system().layoutItems();
    ui::Pasteboard::general()->setBridge(clipboard_);
    ui::Application::shared().setModalHandler([this](ui::Window& window) { runModal(window); });
    menus_ = std::make_unique<MenuPresenter>(*this);
    trays_ = std::make_unique<TrayChooser>(*connection_, [this](std::unique_ptr<Tray> tray) { setTray(std::move(tray)); });
    trays_->start();
    // The handler only reads: what the events cause may run a nested loop (a modal alert), which
    // must see later events arrive.
    const auto alive = std::weak_ptr<int>(lifetime_);
    watch_ = std::make_unique<dispatch::DescriptorWatch>(connection_->descriptor(), [this, alive] {
        if (alive.expired()) return;
        readEvents();
        processEventsSoon();
    });
    // What work on the main queue changed (timers, network replies, input) is shown once the
    // queue has nothing more to do; while frames play, the frame timer shows it instead.
    Services::current().mainQueue()->setIdleObserver([this, alive] {
        if (alive.expired() || playingFrames_) return;
        drawingDue_ = true;
        sync();
    });
    drawingDue_ = true;
    sync();
}

void DisplayServer::updateFrameTimer() {
    // Frames cost a picture each: they play only while something moves where it can be seen,
    // and only as often as what moves needs (a slow pulse fewer than a fade).
    double rate = 0;
    for (auto& [pointer, entry] : windows_) {
        const auto window = entry.window.lock();
        if (window && entry.native->isMapped()) rate = std::max(rate, renderer_.frameRate(*window));
    }
    rate = std::min(rate, 1 / frameInterval);
    if (rate == frameRate_) return;
    frameRate_ = rate;
    playingFrames_ = rate > 0;
    const auto queue = Services::current().mainQueue();
    if (!playingFrames_) {
        queue->setTicker({}, nullptr);
        return;
    }
    // On the run loop itself: a frame wakes the main thread once, and nothing else.
    queue->setTicker(seconds(1 / rate), [this] {
        // Input comes through the descriptor watch; a frame only shows what changed.
        drawingDue_ = true;
        sync();
    });
}

void DisplayServer::detach() {
    if (!attached_) return;
    attached_ = false;
    frameRate_ = 0;
    if (std::exchange(playingFrames_, false)) Services::current().mainQueue()->setTicker({}, nullptr);
    Services::current().mainQueue()->setIdleObserver(nullptr);
    watch_.reset();
    ui::Application::shared().setModalHandler(nullptr);
    ui::Pasteboard::general()->setBridge(nullptr);
    trays_.reset();
    tray_.reset();
    menus_.reset();
    screens_.reset();
    windows_.clear();
    XFlush(connection_->display());
}

NativeWindow* DisplayServer::nativeWindow(const ui::Window& window) {
    const auto found = windows_.find(&window);
    return found == windows_.end() ? nullptr : found->second.native.get();
}

NativeWindow* DisplayServer::nativeWindowFor(::Window id) {
    for (auto& [window, entry] : windows_) {
        if (entry.native->id() == id) return entry.native.get();
    }
    return nullptr;
}

std::shared_ptr<ui::Window> DisplayServer::sharedWindow(NativeWindow& native) {
    const auto found = windows_.find(&native.window());
    return found == windows_.end() ? nullptr : found->second.window.lock();
}

int DisplayServer::addEventFilter(EventFilter filter) {
    filters_.emplace(++lastFilter_, std::move(filter));
    return lastFilter_;
}

void DisplayServer::removeEventFilter(int token) {
    filters_.erase(token);
}

// ---- Events

void DisplayServer::readEvents() {
    Display* display = connection_->display();
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        queued_.push_back(event);
    }
}

void DisplayServer::processEventsSoon() {
    const auto alive = std::weak_ptr<int>(lifetime_);
    dispatch::DispatchQueue::main()->async([this, alive] {
        if (!alive.expired()) processEvents();
    });
}

void DisplayServer::processEvents() {
    readEvents();
    while (!queued_.empty()) {
        XEvent event = queued_.front();
        queued_.pop_front();
        // Only the last of a run of moves matters.
        if (event.type == MotionNotify && !queued_.empty() && queued_.front().type == MotionNotify &&
            queued_.front().xmotion.window == event.xmotion.window) {
            continue;
        }
        handle(event);
    }
    sync();
}

void DisplayServer::handle(XEvent& event) {
    // Handled once the events read so far are in: a change comes as several events.
    if (screens_ && screens_->handle(event)) {
        screensChangeDue_ = true;
        return;
    }
    const auto filters = filters_;  // a filter may remove itself
    for (const auto& [token, filter] : filters) {
        if (filter(event)) return;
    }
    if (clipboard_->handle(event)) return;
    if (trays_) trays_->handle(event);
    if (tray_ && tray_->handle(event)) return;
    NativeWindow* native = nativeWindowFor(event.xany.window);
    if (native == nullptr) return;
    ui::Window& window = native->window();
    switch (event.type) {
        case ButtonPress:
        case ButtonRelease: handleButton(*native, event.xbutton); break;
        case MotionNotify: handleMotion(*native, event.xmotion); break;
        case KeyPress:
        case KeyRelease: handleKey(*native, event.xkey); break;
        case FocusIn:
            if (event.xfocus.detail != NotifyPointer && event.xfocus.detail != NotifyInferior && window.canBecomeKey() &&
                !window.isKeyWindow() && window.isVisible() && window.alphaValue() > 0) {
                window.makeKey();
            }
            break;
        case FocusOut: focusCheckDue_ = true; break;
        case UnmapNotify: keepModalWindowShown(*native); break;
        case PropertyNotify:
            if (event.xproperty.atom == connection_->atom("WM_STATE") || event.xproperty.atom == connection_->atom("_NET_WM_STATE"))
                keepModalWindowShown(*native);
            break;
        case Expose:
            if (event.xexpose.count == 0) renderer_.markDirty(window);
            break;
        case LeaveNotify:
            ui::Application::shared().sendEvent(ui::Event::mouseEvent(ui::EventType::mouseMoved, {}, nullptr));
            break;
        case ConfigureNotify:
            if (!event.xconfigure.override_redirect) {
                int x = 0;
                int y = 0;
                ::Window child = None;
                XTranslateCoordinates(connection_->display(), native->id(), connection_->root(), 0, 0, &x, &y, &child);
                native->placedAt(x, y, event.xconfigure.width, event.xconfigure.height);
            }
            break;
        case ClientMessage:
            if (static_cast<Atom>(event.xclient.data.l[0]) == connection_->atom("WM_DELETE_WINDOW")) {
                if (const auto shared = sharedWindow(*native)) shared->close();
            }
            break;
        default: break;
    }
}

void DisplayServer::handleButton(NativeWindow& native, const XButtonEvent& event) {
    const auto window = sharedWindow(native);
    if (!window) return;
    const ui::Point location{static_cast<double>(event.x), window->frame().height() - event.y};
    const std::uint64_t flags = modifierFlagsFromState(event.state);
    auto& application = ui::Application::shared();
    if (event.button == Button4 || event.button == Button5) {
        if (event.type == ButtonPress) {
            application.sendEvent(
                ui::Event::scrollWheelEvent(location, window, event.button == Button4 ? wheelStep : -wheelStep, flags));
        }
        renderer_.markDirty(*window);
        return;
    }
    if (event.button != Button1 && event.button != Button3) return;
    const bool press = event.type == ButtonPress;
    if (press) {
        const bool again = event.time - lastPressTime_ <= doubleClickMilliseconds &&
                           std::abs(event.x_root - lastPressX_) <= doubleClickDistance &&
                           std::abs(event.y_root - lastPressY_) <= doubleClickDistance;
        clickCount_ = again ? clickCount_ + 1 : 1;
        lastPressTime_ = event.time;
        lastPressX_ = event.x_root;
        lastPressY_ = event.y_root;
        // A click brings a window that can take the keys to the front of them, as on any desktop.
        if (event.button == Button1 && window->canBecomeKey() && !window->isKeyWindow()) window->makeKey();
    }
    ui::EventType type;
    if (event.button == Button1) {
        type = press ? ui::EventType::leftMouseDown : ui::EventType::leftMouseUp;
    } else {
        type = press ? ui::EventType::rightMouseDown : ui::EventType::rightMouseUp;
    }
    application.sendEvent(ui::Event::mouseEvent(type, location, window, flags, std::nullopt, clickCount_));
    renderer_.markDirty(*window);
}

void DisplayServer::handleMotion(NativeWindow& native, const XMotionEvent& event) {
    const auto window = sharedWindow(native);
    if (!window) return;
    const ui::Point location{static_cast<double>(event.x), window->frame().height() - event.y};
    const auto type = (event.state & Button1Mask) != 0 ? ui::EventType::leftMouseDragged : ui::EventType::mouseMoved;
    ui::Application::shared().sendEvent(ui::Event::mouseEvent(type, location, window, modifierFlagsFromState(event.state)));
    native.showCursor(window->cursorAt(location)->name());
    renderer_.markDirty(*window);
}

void DisplayServer::handleKey(NativeWindow& native, XKeyEvent& event) {
    const auto key = translateKey(event);
    if (!key) return;
    auto& application = ui::Application::shared();
    auto target = application.keyWindow();
    if (!target) target = sharedWindow(native);
    if (!target) return;
    const auto type = event.type == KeyPress ? ui::EventType::keyDown : ui::EventType::keyUp;
    application.sendEvent(ui::Event::keyEvent(type, target, key->characters, modifierFlagsFromState(event.state),
                                              key->charactersIgnoringModifiers, key->keyCode));
    renderer_.markDirty(*target);
}

void DisplayServer::handleFocusOut() {
    // Focus moving between our own windows is the layer's business; focus leaving for anything
    // else (another program, the desktop, the window manager's own window after a click on the
    // bare screen) ends the key window's turn, as losing activation does. Our own windows hand
    // the focus on before they go (see `sync`), so their going never sends it away.
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(connection_->display(), &focus, &revert);
    if (nativeWindowFor(focus) != nullptr) return;
    if (const auto key = ui::Application::shared().keyWindow(); key && nativeWindow(*key) != nullptr) key->resignKey();
}

void DisplayServer::giveFocusToKeyWindow() {
    // The X focus follows the key window, and comes back to it when its X window is shown again
    // (a popup reopened, a sheet shown with it, a dialog a window manager hid): an unmapped window
    // lost the focus to its parent. A window the window manager maps takes it once it is
    // viewable, which may be a few events later.
    const auto key = ui::Application::shared().keyWindow();
    NativeWindow* const keyNative = key ? nativeWindow(*key) : nullptr;
    if (key != focused_.lock()) {
        focused_ = key;
        focusGiven_ = false;
    }
    if (keyNative == nullptr || !keyNative->isMapped()) {
        focusGiven_ = false;
    } else if (!focusGiven_) {
        ::Window focus = None;
        int revert = 0;
        XGetInputFocus(connection_->display(), &focus, &revert);
        // Taken over from one of ours (a sheet closing), it still came from where that one had it.
        if (nativeWindowFor(focus) == nullptr) focusBefore_ = focus == PointerRoot || focus == connection_->root() ? None : focus;
        focusGiven_ = keyNative->focus();
    }
}

void DisplayServer::handFocusBackBeforeHiding(const std::vector<std::shared_ptr<ui::Window>>& visible) {
    // A focused window that goes off the screen sends the focus to the root, where a window
    // manager picks a window for it when it gets round to it: on a busy machine that may be after
    // a popup opened again meanwhile took the focus, which the popup then loses as if to a click
    // elsewhere. Handed back before, the focus goes straight to where it was.
    if (focusBefore_ == None) return;
    const auto key = ui::Application::shared().keyWindow();
    NativeWindow* const keyNative = key ? nativeWindow(*key) : nullptr;
    const auto staysShown = [&](const Entry& entry) {
        const auto window = entry.window.lock();
        return window && std::find(visible.begin(), visible.end(), window) != visible.end() && entry.native->isToBeShown();
    };
    std::vector<::Window> hiding;
    for (const auto& [pointer, entry] : windows_) {
        if (entry.native.get() == keyNative && staysShown(entry)) return;  // the key window takes the keys itself
        if (entry.native->isMapped() && !entry.native->isEmbedded() && !staysShown(entry)) hiding.push_back(entry.native->id());
    }
    if (hiding.empty()) return;
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(connection_->display(), &focus, &revert);
    if (std::find(hiding.begin(), hiding.end(), focus) == hiding.end()) return;
    XSetInputFocus(connection_->display(), focusBefore_, RevertToPointerRoot, CurrentTime);
}

void DisplayServer::keepModalWindowShown(NativeWindow& native) {
    // The person cannot answer an alert the program waits on that a window manager minimised.
    if (&native.window() != ui::Application::shared().modalWindow() || !native.isHiddenByManager()) return;
    if (const auto key = focused_.lock(); key && &native.window() == key.get()) focusGiven_ = false;
    native.restore();
}

void DisplayServer::screensChanged() {
    // X keeps every window where it is, counted from the screen's top; the layer counts from its
    // bottom, so a new height moves what our windows' frames mean, unless they move with it.
    const int height = connection_->height();
    const double shift = height - screenHeight_;
    screenHeight_ = height;
    auto& application = ui::Application::shared();
    if (shift != 0) {
        for (const auto& window : application.windows()) {
            window->setFrameOrigin({window->frame().minX(), window->frame().minY() + shift});
        }
    }
    const auto frames = screens_->frames();
    std::vector<ui::Rect> before;
    for (const auto& screen : ui::Screen::screens()) before.push_back(screen->frame());
    if (shift == 0 && frames == before) return;
    ui::Screen::setScreenFrames(frames);
    if (tray_) tray_->screenChanged();
    ui::StatusBar::system().layoutItems();
    foundation::NotificationCenter::defaultCenter()->post(ui::Application::didChangeScreenParametersNotification, nullptr);
}

// ---- Keeping X in line with the layer

void DisplayServer::sync() {
    auto& application = ui::Application::shared();
    if (std::exchange(screensChangeDue_, false)) screensChanged();
    // An open menu stays at its icon, which a tray may have moved since.
    if (menus_) menus_->placeOpenMenu();
    if (focusCheckDue_) {
        focusCheckDue_ = false;
        handleFocusOut();
    }
    const auto visible = application.windows();
    for (const auto& window : visible) {
        if (windows_.contains(window.get())) continue;
        const bool status = isStatusWindow(*window);
        if (status && (!tray_ || !tray_->showsStatusWindows())) continue;
        if (const auto savePanel = std::dynamic_pointer_cast<ui::SavePanel>(window)) SavePanelPresenter::furnish(savePanel);
        const bool embedded = status && tray_ && tray_->kind() == Tray::Kind::xembed;
        auto native =
            std::make_unique<NativeWindow>(*connection_, *window, embedded, embedded ? tray_->iconVisual() : std::nullopt);
        if (status) tray_->adopt(*native);
        // A modal session's window is a dialog over the window it interrupted, a sheet one over
        // its window.
        const auto parent = window.get() == application.modalWindow() ? modalParent_.lock()
                            : window->sheetParent() != nullptr       ? window->sheetParent()->sharedWindow()
                                                                     : nullptr;
        if (NativeWindow* const parentNative = parent ? nativeWindow(*parent) : nullptr) native->setTransientFor(*parentNative);
        windows_.emplace(window.get(), Entry{window, std::move(native)});
    }
    // A window that takes the keys back (a popup whose sheet closes) has them before the window
    // that had them goes: unmapping a focused window hands the focus to the window manager.
    giveFocusToKeyWindow();
    handFocusBackBeforeHiding(visible);
    std::vector<std::pair<StackingRank, NativeWindow*>> order;
    bool mapDue = false;
    for (auto entry = windows_.begin(); entry != windows_.end();) {
        const auto window = entry->second.window.lock();
        const auto position = std::find(visible.begin(), visible.end(), window);
        if (!window || position == visible.end()) {
            if (window) renderer_.forget(*window);
            if (window && isStatusWindow(*window) && tray_) tray_->release(*entry->second.native);
            entry = windows_.erase(entry);
            continue;
        }
        NativeWindow& native = *entry->second.native;
        if (native.update()) renderer_.markDirty(*window);
        mapDue = mapDue || native.isMapDue();
        if (native.isMapped() && !native.isEmbedded()) order.push_back({stackingRank(*window, visible), &native});
        ++entry;
    }
    // A window waiting to be shown is drawn now: no later idle moment may come to show it (a
    // modal session's nested loop can wait for input on a window never mapped).
    if (std::exchange(drawingDue_, false) || mapDue) drawChangedWindows();
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<NativeWindow*> stacked;
    for (const auto& [rank, native] : order) stacked.push_back(native);
    restack(stacked);
    giveFocusToKeyWindow();
    if (tray_) tray_->sync();
    updateFrameTimer();
    XFlush(connection_->display());
    // A round trip above may have read input into Xlib's own queue, where the descriptor watch
    // never sees it: without this a click could wait for the next event from the server.
    if (XEventsQueued(connection_->display(), QueuedAlready) > 0) processEventsSoon();
}

void DisplayServer::setTray(std::unique_ptr<Tray> tray) {
    // A status item's X window is its tray's (embedded, or on top as the strip): it goes with
    // the tray and is made again for the next.
    for (auto entry = windows_.begin(); entry != windows_.end();) {
        const auto window = entry->second.window.lock();
        if (!window || !isStatusWindow(*window)) {
            ++entry;
            continue;
        }
        if (tray_) tray_->release(*entry->second.native);
        renderer_.forget(*window);
        entry = windows_.erase(entry);
    }
    tray_ = std::move(tray);
    drawingDue_ = true;
    sync();
}

void DisplayServer::drawChangedWindows() {
    bool mappedNow = false;
    for (auto& [pointer, entry] : windows_) {
        const auto window = entry.window.lock();
        const bool due = entry.native->isMapDue();
        if (window && (entry.native->isMapped() || due) && renderer_.needsRedraw(*window)) {
            entry.native->draw(renderer_);
            mappedNow = mappedNow || (due && entry.native->isMapped());
        }
    }
    // A window mapped with its first picture may show something that moves.
    if (mappedNow) updateFrameTimer();
    XFlush(connection_->display());
}

void DisplayServer::restack(const std::vector<NativeWindow*>& order) {
    std::vector<::Window> ids;
    for (const NativeWindow* native : order) ids.push_back(native->id());
    if (ids == stacking_) return;
    stacking_ = ids;
    // Bottom first, each raised above the one before.
    for (const ::Window id : ids) XRaiseWindow(connection_->display(), id);
}

// ---- Modal sessions

void DisplayServer::runModal(ui::Window& window) {
    auto& application = ui::Application::shared();
    const auto interrupted = application.keyWindow();
    const bool overWindow = interrupted && interrupted.get() != &window && nativeWindow(*interrupted) != nullptr;
    const auto outerParent = std::exchange(modalParent_, overWindow ? interrupted : nullptr);
    if (window.frame().origin == ui::Point{}) {
        // A window nobody placed opens over the window it interrupts (a save panel asking about
        // its folder), else in the middle of the screen, a little above centre.
        const ui::Rect frame = window.frame();
        const auto screen = ui::Screen::main();
        const ui::Rect area = screen ? screen->frame() : ui::Rect(0, 0, connection_->width(), connection_->height());
        if (overWindow) {
            const ui::Rect over = interrupted->frame();
            const double x = std::max(area.minX(), std::min(over.midX() - frame.width() / 2, area.maxX() - frame.width()));
            window.setFrameOrigin({std::round(x), std::round(over.maxY() - frame.height())});
        } else {
            window.setFrameOrigin({std::round(area.minX() + (area.width() - frame.width()) / 2),
                                   std::round(area.minY() + (area.height() - frame.height()) * 0.6)});
        }
    }
    window.makeKey();
    const auto ended = [&] { return application.isModalSessionStopped() || !window.isVisible() || application.isTerminated(); };
    const auto queue = Services::current().mainQueue();
    sync();
    queue->runUntil(ended);
    modalParent_ = outerParent;
}

}  // namespace platform::display
