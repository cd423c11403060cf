/*
 * Drives the status-item popup from three local mouse monitors: a left press on the item sets the
 * one-shot `statusItemClicked` and toggles, a long left release closes, and a right release pops
 * the quit menu. Opening goes through `openPanel`, which requires that flag, and places the panel
 * through `rectsForPanel`, which hands the screen, the band below the icon and the panel's frame
 * to `StatusPopupLayout`. Closing fades the alpha in an animation group whose completion reads
 * `isOpen_` again, so a reopen during the fade wins. The status item, the notification center and
 * the panel hold the controller only weakly.
 */
#include "StatusPopup/StatusPopupController.hpp"

#include "StatusPopup/StatusItemClicks.hpp"
#include "StatusPopup/StatusPopup.hpp"
#include "StatusPopup/StatusPopupHost.hpp"
#include "platform/foundation/Console.hpp"
#include "platform/ui/AnimationContext.hpp"
#include "platform/ui/Menu.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/StatusBarWindow.hpp"
#include "platform/ui/WindowLevel.hpp"
#include "platform/ui/WindowStyleMask.hpp"

#include <cmath>
#include <utility>

namespace corvantis {

using platform::ui::Application;
using platform::ui::Event;

namespace {
// A press held on the icon longer than this closes the popup when it is released there.
constexpr long long longPressNanoseconds = 350'000'000;
// The menu item at `showQuitMenu` and the handler registered in `setup` share this selector, which
// is how a click on "Quit" reaches `quitMenuItemClick`.
const platform::ui::Selector quitAction = "quitMenuItemClick:";
}  // namespace

std::shared_ptr<StatusPopupController> StatusPopupController::make(std::shared_ptr<platform::ui::View> contentView) {
    // The constructor is private, hence `new`. `setup` runs only once the shared pointer exists,
    // because it takes weak pointers through `sharedAs`.
    std::shared_ptr<StatusPopupController> controller(new StatusPopupController(std::move(contentView)));
    controller->setup();
    return controller;
}

// The base class owns the panel passed to it, and `panel_` is the same object seen as its concrete
// type.
StatusPopupController::StatusPopupController(std::shared_ptr<platform::ui::View> content)
    : WindowController(std::make_shared<StatusPopupPanel>()),
      contentView(std::move(content)),
      statusItem_(platform::ui::StatusBar::system().statusItem(platform::ui::StatusBar::variableLength)),
      panel_(std::static_pointer_cast<StatusPopupPanel>(window())),
      backgroundView_(std::make_shared<StatusPopupBackgroundView>()),
      containerView_(std::make_shared<StatusPopupContainerView>()) {}

StatusPopupController::~StatusPopupController() {
    auto& application = Application::shared();
    for (const auto& monitor : {mouseDownEventMonitor_, mouseUpEventMonitor_, mouseRightUpEventMonitor_}) {
        if (monitor) application.removeMonitor(*monitor);
    }
    platform::ui::StatusBar::system().removeStatusItem(statusItem_);
    platform::foundation::NotificationCenter::defaultCenter()->removeObserver(screensObserver_);
}

void StatusPopupController::setup() {
    StatusPopup::setStatusItemButton(statusItem_->button());
    addEventMonitors();
    configurePanel();
    // The stored callbacks capture this weak pointer, so none of them keeps the controller alive,
    // and one firing after release does nothing.
    const std::weak_ptr<StatusPopupController> weakSelf = sharedAs(this);
    statusItem_->setPlacementObserver([weakSelf] {
        if (const auto self = weakSelf.lock()) self->statusItemMoved();
    });
    screensObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        Application::didChangeScreenParametersNotification, nullptr, nullptr, [weakSelf](const auto&) {
            // Only an open popup is placed again here; a closed one is placed when `openPanel`
            // next runs.
            if (const auto self = weakSelf.lock(); self && self->isOpen_) self->placePanel();
        });
    panel_->escapePressed = [weakSelf] {
        if (const auto self = weakSelf.lock()) self->escapePressed();
    };
    panel_->setContentView(backgroundView_);
    backgroundView_->addSubview(containerView_);
    // The size is read before the container takes the view, so `resizePopup` at the end sizes the
    // panel from the content's frame as handed to `make`.
    const auto size = contentView->frame().size;
    containerView_->setup();
    containerView_->setContentView(contentView);
    panel_->setInitialFirstResponder(contentView);
    setActionHandler(quitAction, [this](platform::ui::Object*) { quitMenuItemClick(); });
    resizePopup(size.width, size.height);
}

void StatusPopupController::addEventMonitors() {
    auto& application = Application::shared();
    const std::weak_ptr<StatusPopupController> weakSelf = sharedAs(this);
    // Every handler passes the event on unchanged: the popup only watches.
    mouseDownEventMonitor_ =
        application.addLocalMonitorForEvents(platform::ui::EventMask::leftMouseDown, [weakSelf](const Event& event) {
            if (const auto self = weakSelf.lock()) self->leftMouseDown(event);
            return std::optional<Event>(event);
        });
    mouseUpEventMonitor_ =
        application.addLocalMonitorForEvents(platform::ui::EventMask::leftMouseUp, [weakSelf](const Event& event) {
            if (const auto self = weakSelf.lock()) self->leftMouseUp(event);
            return std::optional<Event>(event);
        });
    mouseRightUpEventMonitor_ =
        application.addLocalMonitorForEvents(platform::ui::EventMask::rightMouseUp, [weakSelf](const Event& event) {
            if (const auto self = weakSelf.lock()) self->showQuitMenu();
            return std::optional<Event>(event);
        });
}

void StatusPopupController::configurePanel() {
    panel_->setAcceptsMouseMovedEvents(true);
    // At the pop-up menu level, the panel floats over ordinary windows.
    panel_->setLevel(platform::ui::WindowLevel::popUpMenu);
    panel_->setOpaque(false);
    panel_->setBackgroundColor(platform::ui::Color::clear());
    // No title bar or frame.
    panel_->setStyleMask(platform::ui::WindowStyleMask::nonactivatingPanel);
    // The panel stays up when the application deactivates; closing on a loss of focus is left to
    // `windowDidResignKey`.
    panel_->setHidesOnDeactivate(false);
    panel_->setHasShadow(true);
    // The aliasing constructor shares the controller's ownership while pointing at its delegate
    // part.
    panel_->setDelegate(std::shared_ptr<platform::ui::WindowDelegate>(sharedAs(this), this));
}

// ---- Events

void StatusPopupController::leftMouseDown(const Event& event) {
    // Presses that `shouldTrigger` does not accept for the item are ignored. An accepted press
    // toggles at once, on the way down, and setting the flag first lets `openPanel` through.
    if (!shouldTrigger(*statusItem_, event)) return;
    statusItemClicked = true;
    lastMouseDownEvent = event;
    togglePopup();
}

void StatusPopupController::leftMouseUp(const Event& event) {
    // For example, a press at 10.0 s that opened the popup and a release at 10.5 s give
    // 500,000,000 ns, over the limit, so the release closes it again. A release after a press that
    // closed the popup finds it shut and stops here.
    if (!lastMouseDownEvent || !isOpen_ || !shouldTrigger(*statusItem_, event)) return;
    // Compared in whole nanoseconds, so that a release exactly 0.35 s after the press stays a
    // short click whatever the rounding of the two timestamps.
    const auto heldNanoseconds = std::llround((event.timestamp() - lastMouseDownEvent->timestamp()) * 1e9);
    if (heldNanoseconds <= longPressNanoseconds) return;
    statusItemClicked = true;
    // Only an open popup gets here, so this toggle closes it.
    togglePopup();
}

void StatusPopupController::showQuitMenu() {
    platform::ui::Menu menu;
    // With the controller as target, the item's action resolves through the handler registered in
    // `setup`.
    menu.addItem("Quit", quitAction, "")->setTarget(sharedAs(this));
    // At the lower-left corner of the icon's window, in screen coordinates.
    const auto button = statusItem_->button();
    auto* const window = button ? button->window() : nullptr;
    // With no button or no window, the menu pops up at the screen origin.
    const platform::ui::Point location = window != nullptr ? window->frame().origin : platform::ui::Point{};
    menu.popUp(nullptr, location, nullptr);
}

void StatusPopupController::quitMenuItemClick() {
    // An unset `quit` callback makes the item do nothing.
    if (const auto& quit = StatusPopupHost::current().quit) quit();
}

// ---- Opening and closing

void StatusPopupController::setIsOpen(bool isOpen) {
    isOpen_ = isOpen;
    if (!isOpen_) return;
    if (const auto button = statusItem_->button()) button->highlight(true);
}

void StatusPopupController::openPopup() {
    // Setting the one-shot flag here lets a programmatic open pass the gate in `openPanel` without
    // a click.
    statusItemClicked = true;
    platform::foundation::consolePrint("openPopup");
    openPanel();
    if (const auto popupWindow = window()) popupWindow->makeKey();
}

void StatusPopupController::closePopup() {
    closePanel();
}

void StatusPopupController::togglePopup() {
    platform::foundation::consolePrint("togglePopup");
    // The direction depends only on `isOpen_`; an open still needs `statusItemClicked`.
    if (!isOpen_) {
        openPanel();
    } else {
        closePanel();
    }
}

void StatusPopupController::openPanel() {
    // With no click allowing the open, nothing happens; the flag is spent so that the next open
    // needs a new one.
    if (!statusItemClicked) return;
    statusItemClicked = false;
    // `isOpening` stays set through activation and ordering front, which can move key focus, so
    // `windowDidResignKey` does not close the popup halfway through opening.
    isOpening = true;
    if (willOpenPopup) {
        const auto event = Application::shared().currentEvent();
        // Modifiers are read only when the current event is a left press; any other open reports
        // none.
        const bool pressed = event && event->type() == platform::ui::EventType::leftMouseDown;
        willOpenPopup(pressed ? pressedModifiers(*event) : StatusPopupKeys::none);
    }
    setIsOpen(true);
    contentView->setHidden(false);
    Application::shared().activate();
    // The panel goes transparent before it is moved, so the move is not seen; it turns opaque
    // below unless it is waiting for the icon.
    panel_->setAlphaValue(0);
    placePanel();
    panel_->makeKeyAndOrderFront();
    // Under an icon the tray has not placed yet the popup would point at nothing: it shows once
    // the icon's place is known (see `statusItemMoved`).
    waitingForIcon_ = !statusItem_->isPlaced();
    if (!waitingForIcon_) panel_->setAlphaValue(1.0);
    isOpening = false;
    // A callback or handler run during the steps above may have closed the popup again; then
    // `didOpenPopup` is skipped.
    if (!isOpen_) return;
    if (didOpenPopup) didOpenPopup();
    panel_->makeKeyAndOrderFront();
}

void StatusPopupController::statusItemMoved() {
    if (!isOpen_) return;
    placePanel();
    // `std::exchange` clears the flag and returns its old value, so only a popup that was waiting
    // is made opaque, and only once.
    if (std::exchange(waitingForIcon_, false)) panel_->setAlphaValue(1.0);
}

void StatusPopupController::escapePressed() {
    // Escape is the person closing the popup, also the one opened at start-up, which losing the
    // keys leaves open.
    isOpening = false;
    if (isOpen_) closePopup();
}

void StatusPopupController::closePanel() {
    // `willClosePopup` runs while `isOpen_` is still true.
    if (willClosePopup) willClosePopup();
    waitingForIcon_ = false;
    setIsOpen(false);
    contentView->setHidden(true);
    // The completion holds a strong pointer, keeping the controller alive until the fade has
    // ended.
    const auto self = sharedAs(this);
    platform::ui::AnimationContext::runAnimationGroup(
        closeDuration, [self] { self->panel_->animator().setAlphaValue(0); },
        [self] {
            // A popup opened again during the fade keeps its highlight.
            if (self->isOpen_) return;
            if (const auto button = self->statusItem_->button()) button->highlight(false);
            if (self->didClosePopup) self->didClosePopup();
        });
}

// ---- Geometry

void StatusPopupController::setContentInset(double inset) {
    const auto size = containerView_->frame().size;
    // For example, a 300×200 container going from inset 0 to inset 10 is passed unchanged, which
    // gives a panel 320 wide and 200 plus the arrow height plus 20 tall.
    containerView_->contentInset = inset;
    resizePopup(size.width, size.height);
}

void StatusPopupController::resizePopup(double width, double height) {
    auto frame = panel_->frame();
    const double inset = containerView_->contentInset;
    // With 300×200 content, an arrow 10 high and an inset of 8, the panel is 316×226. An old frame
    // at y 500 and 200 high moves down 26 to y 474, keeping its top at 700; a 300-wide frame moves
    // 8 left.
    const double newHeight = height + backgroundView_->arrowSize.height + 2 * inset;
    const double newWidth = width + 2 * inset;
    // The top edge stays.
    frame.origin.y -= newHeight - frame.height();
    frame.size.height = newHeight;
    // So does the horizontal centre.
    if (const double growth = newWidth - frame.width(); growth != 0) {
        frame.origin.x -= growth / 2;
        frame.size.width = newWidth;
    }
    containerView_->resetConstraints();
    panel_->setFrame(frame, true, panel_->isVisible());
}

void StatusPopupController::resizePopupWidth(double width) {
    resizePopup(width, contentView->frame().height());
}

void StatusPopupController::resizePopupHeight(double height) {
    resizePopup(contentView->frame().width(), height);
}

std::shared_ptr<platform::ui::Window> StatusPopupController::clickedStatusWindow() const {
    // With no recorded press, or a press that reached no status item, the result is null.
    const auto item = lastMouseDownEvent ? clickedStatusItem(*lastMouseDownEvent) : nullptr;
    return item ? realWindow(*item) : nullptr;
}

platform::ui::Rect StatusPopupController::statusRect() const {
    const auto icon = globalRect(*statusItem_, clickedStatusWindow());
    // An icon whose rectangle cannot be found yields the band below an empty rectangle.
    return StatusPopupLayout::bandBelow(icon.value_or(platform::ui::Rect{}));
}

StatusPopupLayout StatusPopupController::rectsForPanel() const {
    // Opened without a click on the icon (at start-up), the popup goes on the icon's screen all
    // the same, as `statusRect` reads the icon's own window then.
    std::shared_ptr<platform::ui::Window> statusWindow = clickedStatusWindow();
    // The fallback order is the window of the clicked item, then the item's own window, then the
    // main screen. With no screen at all, the result is a default-constructed layout.
    if (!statusWindow) statusWindow = statusItem_->window();
    auto screen = statusWindow ? statusWindow->screen() : nullptr;
    if (!screen) screen = platform::ui::Screen::main();
    if (!screen) return {};
    return StatusPopupLayout::place(screen->frame(), statusRect(), panel_->frame(), backgroundView_->arrowSize.height);
}

void StatusPopupController::placePanel() {
    const auto placed = rectsForPanel();
    // The container's constraints are reset only when the arrow flips direction.
    if (placed.arrowPointsDown != backgroundView_->arrowPointsDown) {
        backgroundView_->arrowPointsDown = placed.arrowPointsDown;
        containerView_->resetConstraints();
    }
    // The arrow is positioned after the frame is set, because `arrowX` reads the panel's new
    // frame.
    panel_->setFrame(placed.panelRect, true, false);
    repositionPopupArrow();
}

void StatusPopupController::repositionPopupArrow() {
    // For example, a band centred at x 1000.4 rounds to 1000, and with the panel's left edge at
    // 850 the arrow sits at 150.
    backgroundView_->setArrowX(StatusPopupLayout::arrowX(statusRect(), panel_->frame()));
}

// ---- The panel's delegate

void StatusPopupController::windowWillClose(platform::ui::Window&) {
    // Closing the window goes through `closePopup`, so the close callbacks and the fade run as for
    // any other close.
    closePopup();
}

void StatusPopupController::windowDidResize(platform::ui::Window&) {
    // A resize centred by `resizePopup` moves the panel's left edge, so the arrow's x must be
    // computed again.
    repositionPopupArrow();
}

platform::ui::Rect StatusPopupController::windowWillPositionSheet(platform::ui::Window& window, platform::ui::Window&,
                                                                  platform::ui::Rect rect) {
    // A sheet hangs from the popup's body, not from the tip of its arrow.
    if (!backgroundView_->arrowPointsDown) rect.origin.y = window.frame().height() - backgroundView_->arrowSize.height;
    return rect;
}

void StatusPopupController::windowDidResignKey(platform::ui::Window&) {
    // The popup's own sheet took the keys: it is part of the popup, which stays.
    if (panel_->attachedSheet()) return;
    const auto& host = StatusPopupHost::current();
    // A host without the callback counts as not having just installed the helper.
    const bool helperJustInstalled = host.helperJustInstalled && host.helperJustInstalled();
    const auto popupWindow = window();
    // `isOpening` keeps a focus change caused by `openPanel` itself from closing the popup.
    if (popupWindow && popupWindow->isVisible() && !isOpening && !helperJustInstalled) closePopup();
    // Only the first loss of focus after the helper was installed is forgiven.
    if (helperJustInstalled && host.setHelperJustInstalled) host.setHelperJustInstalled(false);
}

}  // namespace corvantis
