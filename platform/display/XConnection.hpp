#pragma once

#include "platform/ui/Rect.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::display {

// The connection to the X server and what every X window of ours shares: the screen, atoms by
// name, and the visual to draw with. Main thread only.
class XConnection {
public:
    // Connects to `name` ($DISPLAY when empty); none when no server answers.
    static std::unique_ptr<XConnection> open(const std::string& name = {});
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    Display* display() const { return display_; }
    int screen() const { return screen_; }
    ::Window root() const { return root_; }
    int descriptor() const { return ConnectionNumber(display_); }
    // The screen's size in pixels.
    int width() const { return DisplayWidth(display_, screen_); }
    int height() const { return DisplayHeight(display_, screen_); }

    Atom atom(const std::string& name);
    // Sends the 32-bit client message `type` about `window` to `target` with `mask`, and flushes:
    // how a window manager or a tray is asked for something.
    void sendClientMessage(::Window target, ::Window window, const std::string& type, const std::array<long, 5>& data,
                           long mask);
    // Adds `mask` to the events this connection hears from the root window, keeping those that
    // other parts asked for (selecting replaces what was selected before).
    void addRootEvents(long mask);
    // The items of `window`'s 32-bit property `property` of type `type`, at most `limit` of them;
    // none when it is not set or has another type or format.
    std::vector<long> property32(::Window window, Atom property, Atom type, long limit);

    // Whether a compositing manager runs: only then does a window's alpha channel blend with
    // what lies below it; without one the raw pixels show.
    bool compositorRuns();
    // A 32-bit visual with alpha; none when the server has no such visual.
    std::optional<XVisualInfo> argbVisual() const { return argbVisual_; }

    // Converts between the layer's screen coordinates (y upwards from the bottom of the screen)
    // and X's (y downwards from the top): the X rectangle of a frame, and back.
    XRectangle toX(const ui::Rect& frame) const;
    ui::Rect fromX(int x, int y, int width, int height) const;

private:
    explicit XConnection(Display* display);

    Display* display_;
    int screen_;
    ::Window root_;
    std::optional<XVisualInfo> argbVisual_;
    std::map<std::string, Atom> atoms_;
};

}  // namespace platform::display
