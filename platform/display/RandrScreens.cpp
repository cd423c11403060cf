/*
 * Turns the RandR monitor layout into the layer's screen frames. The constructor decides once
 * whether RandR is present and at least version 1.5. `frames()` asks for monitors only in that
 * case; otherwise it hands an empty list to the static `frames`, which then falls back to the
 * whole screen. `handle` lets Xlib update its screen size, so the width and height that `frames()`
 * passes on are current after a change.
 */
#include "platform/display/RandrScreens.hpp"

#include <X11/extensions/Xrandr.h>

#include <algorithm>

namespace platform::display {

RandrScreens::RandrScreens(XConnection& connection) : connection_(connection) {
    Display* display = connection_.display();
    // The root's own size changes reach every client that listens (also without RandR), and a
    // new monitor layout comes as one too.
    connection_.addRootEvents(StructureNotifyMask);
    int errorBase = 0;
    // Without RandR, `eventBase_` stays -1, so `handle` ignores RandR event numbers and
    // `reportsMonitors_` stays false.
    if (!XRRQueryExtension(display, &eventBase_, &errorBase)) {
        eventBase_ = -1;
        return;
    }
    int major = 0;
    int minor = 0;
    XRRQueryVersion(display, &major, &minor);
    // `XRRGetMonitors` came with RandR 1.5: 1.4 gives false, 1.5 or 2.0 gives true.
    reportsMonitors_ = major > 1 || (major == 1 && minor >= 5);
    XRRSelectInput(display, connection_.root(), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
}

std::vector<ui::Rect> RandrScreens::frames() const {
    std::vector<Monitor> monitors;
    if (reportsMonitors_) {
        int count = 0;
        // `True` asks for active monitors only. A null result leaves the list empty, which gives
        // the whole screen.
        XRRMonitorInfo* found = XRRGetMonitors(connection_.display(), connection_.root(), True, &count);
        if (found != nullptr) {
            for (int i = 0; i < count; ++i) {
                monitors.push_back({found[i].x, found[i].y, found[i].width, found[i].height, found[i].primary != 0});
            }
            XRRFreeMonitors(found);
        }
    }
    return frames(monitors, connection_.width(), connection_.height());
}

bool RandrScreens::handle(XEvent& event) {
    const bool rootResized = event.type == ConfigureNotify && event.xconfigure.window == connection_.root();
    if (rootResized || (eventBase_ >= 0 && event.type == eventBase_ + RRScreenChangeNotify)) {
        // Xlib's idea of the screen's size (`XConnection::width`, `height`) follows only this way.
        XRRUpdateConfiguration(&event);
        return true;
    }
    return eventBase_ >= 0 && event.type == eventBase_ + RRNotify;
}

std::vector<ui::Rect> RandrScreens::frames(const std::vector<Monitor>& monitors, int width, int height) {
    std::vector<ui::Rect> frames;
    std::vector<Monitor> ordered = monitors;
    // Puts primaries first and keeps the server's order within each group.
    std::stable_partition(ordered.begin(), ordered.end(), [](const Monitor& monitor) { return monitor.primary; });
    for (const Monitor& monitor : ordered) {
        const int left = std::max(monitor.x, 0);
        const int top = std::max(monitor.y, 0);
        const int right = std::min(monitor.x + monitor.width, width);
        const int bottom = std::min(monitor.y + monitor.height, height);
        // Skips a monitor wholly off the screen, e.g. x 1920 on a 1920-wide screen, where right
        // equals left.
        if (right <= left || bottom <= top) continue;
        // Flips y to count up from the bottom. On a 1080-high screen, a monitor at y 0 and 540
        // high has bottom 540 and gets layer y 540, the upper half.
        const ui::Rect frame(left, height - bottom, right - left, bottom - top);
        // Mirrored monitors give equal rectangles and are kept once.
        if (std::find(frames.begin(), frames.end(), frame) == frames.end()) frames.push_back(frame);
    }
    if (frames.empty()) frames.emplace_back(0, 0, width, height);
    return frames;
}

}  // namespace platform::display
