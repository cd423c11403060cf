/*
 * Runs a headless X desktop: Xvfb on a free display, optionally openbox and trayer, plus a
 * ScreenSettings connection for resizing. The object keeps one Xlib connection of its own to read
 * window trees, properties and pixels, while input goes through short xdotool runs. The
 * constructor starts the server, connects, resizes, starts the window manager, paints the backdrop
 * and then starts the tray, in that order. The destructor closes the connections before ending the
 * programs, with the server last.
 */
#include "testbed/desktop/VirtualDesktop.hpp"

#include "support/Patience.hpp"
#include "testbed/desktop/DesktopProgram.hpp"
#include "testbed/desktop/ScreenSettings.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <stdexcept>

namespace corvantis::testbed {

namespace {

// The desktop's backdrop, so that the edges of windows show against it.
constexpr unsigned long backdrop = 0x5b6b7f;

// The res_name half of WM_CLASS, or empty when the window has none; both halves are freed.
std::string resourceName(Display* display, ::Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return {};
    std::string name = hint.res_name != nullptr ? hint.res_name : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return name;
}

// Reads only the first atom of _NET_WM_WINDOW_TYPE and strips its prefix, so
// _NET_WM_WINDOW_TYPE_DOCK gives DOCK; empty when the window has no type.
std::string windowType(Display* display, ::Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_WINDOW_TYPE", False), 0, 1, False, XA_ATOM, &type,
                           &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        if (count > 0) {
            char* atomName = XGetAtomName(display, *reinterpret_cast<const Atom*>(data));
            if (atomName != nullptr) {
                name = atomName;
                XFree(atomName);
            }
        }
        XFree(data);
    }
    const std::string prefix = "_NET_WM_WINDOW_TYPE_";
    return name.starts_with(prefix) ? name.substr(prefix.size()) : name;
}

// The first value of a window's property of 32-bit `type` (a window, an atom); 0 when it has none.
unsigned long windowProperty(Display* display, ::Window window, Atom property, Atom type) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr) {
        // Xlib hands format-32 items to the client as longs, hence the read as unsigned long; any
        // other format counts as no value.
        if (count > 0 && format == 32) value = *reinterpret_cast<const unsigned long*>(data);
        XFree(data);
    }
    return value;
}

// The window's place on the screen when it is shown; none when it is not mapped.
std::optional<VirtualDesktop::Area> shownArea(Display* display, ::Window window) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0 || attributes.map_state != IsViewable) return std::nullopt;
    int x = 0;
    int y = 0;
    ::Window child = None;
    // Translating the window's origin to the root gives its screen position, however deeply it is
    // nested.
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    return VirtualDesktop::Area{x, y, attributes.width, attributes.height};
}

std::vector<::Window> childrenOf(Display* display, ::Window window) {
    ::Window root = None;
    ::Window parent = None;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::vector<::Window> found;
    // Empty when the query fails, as for a window that is already gone.
    if (XQueryTree(display, window, &root, &parent, &children, &count) != 0 && children != nullptr) {
        found.assign(children, children + count);
        XFree(children);
    }
    return found;
}

}  // namespace

// Only the first missing program is named. trayer and openbox are required only when the options
// ask for them.
std::optional<std::string> VirtualDesktop::unavailableReason(const Options& options) {
    std::vector<std::string> programs{"Xvfb", "xdotool"};
    if (!options.trayEdge.empty()) programs.push_back("trayer");
    if (options.windowManager) programs.push_back("openbox");
    for (const auto& program : programs) {
        if (!programExists(program)) return program + " is not installed (scripts/setup installs it)";
    }
    return std::nullopt;
}

VirtualDesktop::VirtualDesktop(Options options) : options_(std::move(options)) {
    // Xvfb picks a free display and writes its number once it accepts connections. It starts at
    // the largest size the screen may take: it grows no further.
    const int startWidth = std::max(options_.width, options_.largestWidth);
    const int startHeight = std::max(options_.height, options_.largestHeight);
    // -displayfd 1 makes Xvfb write its display number to its standard output; the empty
    // environment list adds nothing to the launcher's own.
    auto server = std::make_unique<DesktopProgram>(
        std::vector<std::string>{}, "Xvfb",
        std::vector<std::string>{"-displayfd", "1", "-screen", "0",
                                 std::to_string(startWidth) + "x" + std::to_string(startHeight) + "x24", "-nolisten", "tcp"});
    // Stops early when the server exits, so a failed start is reported without waiting out the 20
    // seconds.
    const bool numbered = waitUntil([&] { return server->standardOutput().find('\n') != std::string::npos || server->exit(); },
                                    std::chrono::seconds(20));
    const std::string written = server->standardOutput();
    if (!numbered || written.find('\n') == std::string::npos) throw std::runtime_error("Xvfb did not start: " + server->output());
    // The display number is everything before the first newline, so a written 99 names display
    // :99.
    const std::string number = written.substr(0, written.find('\n'));
    displayName_ = ":" + number;
    server_ = std::move(server);
    display_ = XOpenDisplay(displayName_.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot connect to " + displayName_);
    // A window can go between the listing of the windows and the look at one of them (the
    // programs here make and drop windows as they please): that look then finds nothing, where
    // Xlib's own handler would end the test.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    settings_ = std::make_unique<ScreenSettings>(displayName_);
    // For example, a width of 800 with largestWidth 1920 starts the server 1920 wide and shrinks
    // it here to 800; with no larger size asked, no resize happens.
    if (startWidth != options_.width || startHeight != options_.height) resize(options_.width, options_.height);
    if (options_.windowManager) {
        // openbox names its check window on the root once it manages the screen.
        windowManager_ = std::make_unique<DesktopProgram>(std::vector<std::string>{"DISPLAY=" + displayName_}, "openbox",
                                                          std::vector<std::string>{"--sm-disable"});
        const Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        // 0 stands for no property, so the wait ends once the root names a check window.
        if (!waitUntil([&] { return windowProperty(display_, DefaultRootWindow(display_), check, XA_WINDOW) != 0; })) {
            throw std::runtime_error("openbox did not start: " + windowManager_->output());
        }
    }
    // After the window manager, which blackens the screen when it starts.
    const ::Window root = DefaultRootWindow(display_);
    XSetWindowBackground(display_, root, backdrop);
    XClearWindow(display_, root);
    XSync(display_, False);
    if (!options_.trayEdge.empty()) startTray(options_.trayEdge);
}

void VirtualDesktop::startTray(const std::string& edge) {
    // The edge is stored so that options_ records where the tray currently is.
    options_.trayEdge = edge;
    tray_ = std::make_unique<DesktopProgram>(
        std::vector<std::string>{"DISPLAY=" + displayName_}, "trayer",
        std::vector<std::string>{"--edge", options_.trayEdge, "--align", options_.trayAlign, "--widthtype", "request", "--height",
                                 "24", "--SetDockType", "true"});
    // Tray owners take the selection _NET_SYSTEM_TRAY_S followed by the screen number; trayer
    // counts as started once it holds it.
    const Atom selection = XInternAtom(display_, ("_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_))).c_str(), False);
    if (!waitUntil([&] { return XGetSelectionOwner(display_, selection) != None; })) {
        throw std::runtime_error("trayer did not take the tray");
    }
}

void VirtualDesktop::moveTray(const std::string& edge, const std::string& align) {
    // The old trayer is ended and waited for first, so the selection wait in startTray is met by
    // the new one's hold, not the old one's.
    tray_.reset();
    options_.trayAlign = align;
    startTray(edge);
}

void VirtualDesktop::resize(int width, int height) {
    if (!settings_->resize(width, height)) {
        throw std::runtime_error("the screen did not take the size " + std::to_string(width) + "x" + std::to_string(height));
    }
    // Stored only after the screen took the size, so options_ never records a size that failed.
    options_.width = width;
    options_.height = height;
}

// This object's connection closes first, then the ScreenSettings connection, then the X clients,
// and the server last.
VirtualDesktop::~VirtualDesktop() {
    if (display_ != nullptr) XCloseDisplay(display_);
    settings_.reset();
    tray_.reset();
    windowManager_.reset();
    server_.reset();
}

void VirtualDesktop::holdWindowManager(bool held) const {
    // SIGSTOP freezes the window manager's whole process group, so it stops reacting to windows
    // until SIGCONT.
    if (windowManager_) windowManager_->signal(held ? SIGSTOP : SIGCONT);
}

bool VirtualDesktop::xdotool(const std::vector<std::string>& arguments) const {
    DesktopProgram run({"DISPLAY=" + displayName_}, "xdotool", arguments);
    // exit() is read only after waitForExit saw it. The result is false for a timeout or an
    // unsuccessful exit, and click, moveTo, key and type ignore it.
    return run.waitForExit(std::chrono::seconds(20)) && run.exit()->succeeded();
}

void VirtualDesktop::click(int x, int y, int button) const {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", std::to_string(button)});
}

void VirtualDesktop::moveTo(int x, int y) const {
    xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

void VirtualDesktop::key(const std::string& name) const {
    xdotool({"key", name});
}

void VirtualDesktop::type(const std::string& text) const {
    // Each character is typed 20 milliseconds after the one before.
    xdotool({"type", "--delay", "20", text});
}

std::uint32_t VirtualDesktop::pixel(int x, int y) const {
    // Reads a 1×1 image of the root at the point. A point off the screen gives no image and so 0,
    // the same value as black.
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return 0;
    // Masked to the low 24 bits, the colour part of the pixel.
    const auto value = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return value;
}

std::vector<VirtualDesktop::ShownWindow> VirtualDesktop::windowsOf(const std::string& className) const {
    XSync(display_, False);
    std::vector<ShownWindow> shown;
    // The root's children come bottom first, as they are stacked; a managed window sits inside
    // its frame, a level or two down.
    for (const ::Window top : childrenOf(display_, DefaultRootWindow(display_))) {
        std::vector<::Window> pending{top};
        // Searches three levels below each top-level window, breadth first. A matching window is
        // recorded if shown, and its own children are not searched.
        for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
            std::vector<::Window> next;
            for (const ::Window window : pending) {
                if (resourceName(display_, window) != className) {
                    for (const ::Window child : childrenOf(display_, window)) next.push_back(child);
                    continue;
                }
                // Matches that are not viewable are left out.
                if (const auto area = shownArea(display_, window)) shown.push_back({window, *area, windowType(display_, window)});
            }
            pending = std::move(next);
        }
    }
    return shown;
}

std::optional<VirtualDesktop::Area> VirtualDesktop::trayIcon(const std::string& className) const {
    XSync(display_, False);
    // The icon is docked somewhere below the tray's own windows.
    std::vector<::Window> pending;
    // The search starts at the top-level windows' children, so a top-level window itself never
    // matches.
    for (const ::Window top : childrenOf(display_, DefaultRootWindow(display_))) {
        for (const ::Window child : childrenOf(display_, top)) pending.push_back(child);
    }
    while (!pending.empty()) {
        // Depth first, last pushed first. The first matching window ends the search, and when that
        // window is not shown the result is none, even if another match exists.
        const ::Window window = pending.back();
        pending.pop_back();
        if (resourceName(display_, window) == className) return shownArea(display_, window);
        for (const ::Window child : childrenOf(display_, window)) pending.push_back(child);
    }
    return std::nullopt;
}

std::string VirtualDesktop::windowTitle(unsigned long window) const {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::string title;
    // Reads at most 1024 32-bit units, so titles are cut at 4096 bytes; count is in bytes for the
    // 8-bit UTF8_STRING.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_NAME", False), 0, 1024, False,
                           XInternAtom(display_, "UTF8_STRING", False), &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return title;
}

unsigned long VirtualDesktop::transientFor(unsigned long window) const {
    ::Window parent = None;
    // 0 when the window has no WM_TRANSIENT_FOR.
    return XGetTransientForHint(display_, window, &parent) != 0 ? parent : 0;
}

unsigned long VirtualDesktop::focusedWindow() const {
    ::Window focus = None;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus;
}

unsigned long VirtualDesktop::windowManagerWindow() const {
    // The same property the constructor waits for after starting openbox; 0 when no window manager
    // has set it.
    return windowProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False),
                          XA_WINDOW);
}

bool VirtualDesktop::waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    // Polls done until it holds or the timeout runs out, as eventually decides.
    return corvantis::testing::eventually(done, timeout);
}

}  // namespace corvantis::testbed
