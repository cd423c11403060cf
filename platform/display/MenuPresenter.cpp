#include "platform/display/MenuPresenter.hpp"

#include "platform/Services.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/display/DisplayServer.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/MenuView.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/StatusBarWindow.hpp"
#include "platform/ui/StatusItem.hpp"
#include "platform/ui/Window.hpp"
#include "platform/ui/WindowLevel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::display {

namespace {
// The menu's window: it takes the keys, and Escape dismisses it (its menu view handles the
// others). Only the menu's body and its shadow are drawn.
class MenuWindow final : public ui::Window {
public:
    explicit MenuWindow(ui::Rect frame) : ui::Window(frame, ui::WindowStyleMask::borderless) {
        setLevel(ui::WindowLevel::popUpMenu);
        setOpaque(false);
        setBackgroundColor(ui::Color::clear());
    }
    bool canBecomeKey() const override { return true; }
    void cancelOperation(ui::Object*) override { dismissed = true; }

    bool dismissed = false;
    int chosen = -1;
};

// A screen point in the layer's coordinates, from a point of `view` (the screen's when none).
ui::Point screenPoint(ui::Point location, const ui::View* view) {
    if (view == nullptr || view->window() == nullptr) return location;
    const ui::Point inWindow = view->convert(location, nullptr);
    const ui::Rect frame = view->window()->frame();
    return {frame.minX() + inWindow.x, frame.minY() + inWindow.y};
}

// The window of the status item that has `point` on it or on its edge: a menu opened at an icon's
// corner must leave that icon clear.
std::shared_ptr<ui::Window> statusItemAt(ui::Point point) {
    for (const auto& item : ui::StatusBar::system().items()) {
        const ui::Rect frame = item->window()->frame();
        if (point.x >= frame.minX() && point.x <= frame.maxX() && point.y >= frame.minY() && point.y <= frame.maxY()) {
            return item->window();
        }
    }
    return nullptr;
}

// The menu's window (its body with the shadow round it) for a menu opened at `at`: the body's
// top-left corner there, below the icon `at` lies on; where that runs off the screen, the whole
// window just above the icon (or the point), never over it; then moved sideways onto the screen.
ui::Rect menuFrame(ui::Point at, ui::Size size, double margin) {
    const auto icon = statusItemAt(at);
    const ui::Rect anchor = icon ? icon->frame() : ui::Rect{at.x, at.y, 0, 0};
    ui::Rect placed{at.x - margin, anchor.minY() + margin - size.height, size.width, size.height};
    auto screen = ui::Screen::containing({at.x, at.y, 0, 0});
    if (!screen) screen = ui::Screen::main();
    if (!screen) return placed;
    const ui::Rect area = screen->frame();
    if (placed.minY() < area.minY()) placed.origin.y = anchor.maxY();
    placed.origin.y = std::max(area.minY(), std::min(placed.minY(), area.maxY() - size.height));
    placed.origin.x = std::max(area.minX(), std::min(placed.minX(), area.maxX() - size.width));
    return placed;
}
}  // namespace

MenuPresenter::MenuPresenter(DisplayServer& server) : server_(server) {
    ui::Menu::setPopUpHandler([this](const ui::Menu::PopUp& request) { return popUp(request); });
}

MenuPresenter::~MenuPresenter() {
    ui::Menu::setPopUpHandler(nullptr);
}

std::shared_ptr<ui::MenuItem> MenuPresenter::popUp(const ui::Menu::PopUp& request) {
    const auto& items = request.menu.items();
    if (items.empty()) return nullptr;
    auto window = std::make_shared<MenuWindow>(ui::Rect{});
    const auto content = std::make_shared<ui::MenuView>(request.menu, [weak = std::weak_ptr<MenuWindow>(window)](int index) {
        if (const auto shown = weak.lock()) shown->chosen = index;
    });
    const ui::Rect body = content->body();
    const double margin = ui::MenuView::shadowMargin;

    // Opened at an icon, the menu stays at it when the screens change and the tray moves it.
    const ui::Point asked = screenPoint(request.location, request.view);
    const auto icon = statusItemAt(asked);
    const ui::Point fromIcon = icon ? ui::Point{asked.x - icon->frame().minX(), asked.y - icon->frame().minY()} : ui::Point{};
    const auto outerMenu = std::exchange(openMenuPlacer_, [&, icon = std::weak_ptr<ui::Window>(icon)] {
        const auto shownIcon = icon.lock();
        const ui::Point at = shownIcon ? ui::Point{shownIcon->frame().minX() + fromIcon.x, shownIcon->frame().minY() + fromIcon.y}
                                       : screenPoint(request.location, request.view);
        const ui::Rect frame = menuFrame(at, content->frame().size, margin);
        if (frame != window->frame()) window->setFrame(frame);
    });
    placeOpenMenu();
    window->setContentView(content);
    // The rows take Up, Down, Return and space; Escape goes on to the window.
    window->makeFirstResponder(content);

    auto& application = ui::Application::shared();
    const auto previousKey = application.keyWindow();
    window->makeKeyAndOrderFront();
    server_.sync();
    // A click anywhere off the body ends the menu, on the icon it was opened at too, and does
    // nothing else: the pointer is grabbed, and such a press and its release are taken here,
    // whichever of our windows they would reach. The keyboard is grabbed too, so that Escape
    // reaches the menu wherever the focus is: a window manager that saw the focus fall to the
    // root (the popup the menu closed may go before the menu can take the focus) hands it to a
    // window of its own, possibly only after the menu has taken it.
    Display* display = server_.connection().display();
    const NativeWindow* native = server_.nativeWindow(*window);
    const ::Window menuId = native != nullptr ? native->id() : None;
    if (menuId != None) {
        XGrabPointer(display, menuId, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync, GrabModeAsync,
                     None, None, CurrentTime);
        XGrabKeyboard(display, menuId, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    }
    bool dismissing = false;
    const int filter = server_.addEventFilter([&](const XEvent& event) {
        if (event.type != ButtonPress && event.type != ButtonRelease) return false;
        if (dismissing) {
            if (event.type == ButtonRelease) window->dismissed = true;
            return true;
        }
        const XRectangle shown = server_.connection().toX(window->frame());
        // X counts y downwards from the window's top.
        const ui::Point inWindow{static_cast<double>(event.xbutton.x_root - shown.x),
                                 shown.height - static_cast<double>(event.xbutton.y_root - shown.y)};
        if (body.contains(inWindow)) return false;
        dismissing = event.type == ButtonPress;
        return true;
    });
    const auto ended = [&] { return window->dismissed || window->chosen >= 0 || application.isTerminated(); };
    const auto queue = Services::current().mainQueue();
    queue->runUntil(ended);
    openMenuPlacer_ = outerMenu;
    server_.removeEventFilter(filter);
    XUngrabPointer(display, CurrentTime);
    XUngrabKeyboard(display, CurrentTime);
    window->orderOut();
    if (previousKey && previousKey->isVisible()) previousKey->makeKey();
    server_.sync();
    return window->chosen >= 0 ? items[static_cast<std::size_t>(window->chosen)] : nullptr;
}

void MenuPresenter::placeOpenMenu() {
    if (openMenuPlacer_) openMenuPlacer_();
}

}  // namespace platform::display
