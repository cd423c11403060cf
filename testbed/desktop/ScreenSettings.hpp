#pragma once

#include "testbed/desktop/VirtualDesktop.hpp"

#include <string>
#include <vector>

struct _XDisplay;

namespace corvantis::testbed {

// Changes an X screen the way a display settings panel does, through RandR, over a connection of
// its own: the screen's size, as a monitor of another size gives it, and the monitors it is split
// into. Coordinates are X's: pixels from the top-left corner of the screen.
class ScreenSettings {
public:
    // Throws when the display cannot be reached.
    explicit ScreenSettings(const std::string& displayName);
    ~ScreenSettings();
    ScreenSettings(const ScreenSettings&) = delete;
    ScreenSettings& operator=(const ScreenSettings&) = delete;

    // The screen's one output shows a mode of `width` × `height`, and the screen takes that size
    // (Xvfb allows up to the size it started with). False when the screen did not take it.
    bool resize(int width, int height);
    // Splits the screen into `monitors` (RandR 1.5 monitors of their own), the first the primary
    // one and showing the screen's output, so that RandR reports these and no other.
    void splitInto(const std::vector<VirtualDesktop::Area>& monitors);

private:
    _XDisplay* display_ = nullptr;
};

}  // namespace corvantis::testbed
