#pragma once

#include "platform/display/XConnection.hpp"
#include "platform/ui/Rect.hpp"

#include <X11/Xlib.h>

#include <vector>

namespace platform::display {

// The X screen's monitors as RandR reports them, as the layer's screen frames, and the events that
// say they may have changed: a new screen size, a monitor plugged in or out, a new layout. Without
// RandR 1.5 the whole screen is the one frame. Main thread only.
class RandrScreens {
public:
    // A monitor in X's coordinates.
    struct Monitor {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool primary = false;
    };

    // Asks the server for the events that tell of such changes.
    explicit RandrScreens(XConnection& connection);

    // The screen frames now, the main one first.
    std::vector<ui::Rect> frames() const;
    // Takes in an event that tells of a change (Xlib learns the screen's new size from it); false
    // for any other event.
    bool handle(XEvent& event);

    // The frames of `monitors` on a screen of `width` × `height` pixels, in the layer's coordinates
    // (y upwards from the screen's bottom): one per monitor, cut to the screen, the primary first,
    // mirrored monitors once; the whole screen when no monitor lies on it.
    static std::vector<ui::Rect> frames(const std::vector<Monitor>& monitors, int width, int height);

private:
    XConnection& connection_;
    // RandR's first event number; none without RandR.
    int eventBase_ = -1;
    bool reportsMonitors_ = false;
};

}  // namespace platform::display
