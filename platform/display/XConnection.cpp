#include "platform/display/XConnection.hpp"

#include "platform/foundation/Console.hpp"

#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>

namespace platform::display {

namespace {
unsigned short clampToUnsigned(double value) {
    return static_cast<unsigned short>(std::clamp(std::lround(value), 1L, 65535L));
}

short clampToSigned(double value) {
    return static_cast<short>(std::clamp(std::lround(value), -32768L, 32767L));
}
}  // namespace

namespace {
// Xlib's default handler ends the process on any error. Ours are expected now and then (a tray
// that went away): log them and go on.
int logError(Display* display, XErrorEvent* error) {
    // Focus goes only to a window found viewable, but the window manager may unmap it (minimise,
    // reframe) before the request arrives, and the window focus is handed back to may be gone:
    // the focus then stays where it was, which is no fault.
    if (error->request_code == X_SetInputFocus && (error->error_code == BadMatch || error->error_code == BadWindow)) return 0;
    char text[128] = {};
    XGetErrorText(display, error->error_code, text, sizeof text);
    foundation::consoleLog("X error: " + std::string(text) + " (request " + std::to_string(error->request_code) + ")");
    return 0;
}
}  // namespace

std::unique_ptr<XConnection> XConnection::open(const std::string& name) {
    XSetErrorHandler(logError);
    Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
    if (display == nullptr) return nullptr;
    return std::unique_ptr<XConnection>(new XConnection(display));
}

XConnection::XConnection(Display* display)
    : display_(display), screen_(DefaultScreen(display)), root_(RootWindow(display, screen_)) {
    XVisualInfo wanted{};
    wanted.screen = screen_;
    wanted.depth = 32;
    wanted.c_class = TrueColor;
    int count = 0;
    XVisualInfo* found = XGetVisualInfo(display_, VisualScreenMask | VisualDepthMask | VisualClassMask, &wanted, &count);
    if (found != nullptr) {
        if (count > 0) argbVisual_ = found[0];
        XFree(found);
    }
}

XConnection::~XConnection() {
    XCloseDisplay(display_);
}

Atom XConnection::atom(const std::string& name) {
    const auto known = atoms_.find(name);
    if (known != atoms_.end()) return known->second;
    const Atom interned = XInternAtom(display_, name.c_str(), False);
    atoms_.emplace(name, interned);
    return interned;
}

void XConnection::sendClientMessage(::Window target, ::Window window, const std::string& type,
                                    const std::array<long, 5>& data, long mask) {
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = atom(type);
    message.xclient.format = 32;
    std::copy(data.begin(), data.end(), message.xclient.data.l);
    XSendEvent(display_, target, False, mask, &message);
    XFlush(display_);
}

void XConnection::addRootEvents(long mask) {
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root_, &attributes);
    XSelectInput(display_, root_, attributes.your_event_mask | mask);
}

std::vector<long> XConnection::property32(::Window window, Atom property, Atom type, long limit) {
    Atom foundType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<long> items;
    if (XGetWindowProperty(display_, window, property, 0, limit, False, type, &foundType, &format, &count, &remaining, &data) ==
            Success &&
        data != nullptr) {
        // Xlib hands 32-bit items out as longs, whatever the size of a long.
        if (format == 32 && foundType == type) {
            const auto* values = reinterpret_cast<const long*>(data);
            items.assign(values, values + count);
        }
        XFree(data);
    }
    return items;
}

bool XConnection::compositorRuns() {
    return XGetSelectionOwner(display_, atom("_NET_WM_CM_S" + std::to_string(screen_))) != None;
}

XRectangle XConnection::toX(const ui::Rect& frame) const {
    return {clampToSigned(frame.minX()), clampToSigned(height() - frame.maxY()), clampToUnsigned(frame.width()),
            clampToUnsigned(frame.height())};
}

ui::Rect XConnection::fromX(int x, int y, int width, int height) const {
    return {static_cast<double>(x), static_cast<double>(this->height() - y - height), static_cast<double>(width),
            static_cast<double>(height)};
}

}  // namespace platform::display
