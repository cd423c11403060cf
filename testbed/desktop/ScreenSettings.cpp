/*
 * Drives RandR over its own Xlib connection, held from construction to destruction. resize picks
 * or creates a mode of the wanted size, offers it on the first output, and switches the first CRTC
 * to it while the server is grabbed. splitInto defines one RandR monitor per area given. Both use
 * only the first output and CRTC.
 */
#include "testbed/desktop/ScreenSettings.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <stdexcept>

namespace corvantis::testbed {

namespace {
// Millimetres at 96 pixels an inch, as Xvfb counts.
int millimetres(int pixels) {
    // Integer arithmetic for pixels × 25.4 / 96: 1920 pixels give 1920 × 254 / 960 = 508 mm.
    return pixels * 254 / 960;
}

struct ResourcesDeleter {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputDeleter {
    void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
}  // namespace

ScreenSettings::ScreenSettings(const std::string& displayName) : display_(XOpenDisplay(displayName.c_str())) {
    if (display_ == nullptr) throw std::runtime_error("cannot connect to " + displayName);
}

ScreenSettings::~ScreenSettings() {
    XCloseDisplay(display_);
}

bool ScreenSettings::resize(int width, int height) {
    const ::Window root = DefaultRootWindow(display_);
    const std::unique_ptr<XRRScreenResources, ResourcesDeleter> resources(XRRGetScreenResources(display_, root));
    // False when the server lists no output or no CRTC to set.
    if (!resources || resources->noutput < 1 || resources->ncrtc < 1) return false;
    const RROutput output = resources->outputs[0];
    const RRCrtc crtc = resources->crtcs[0];
    RRMode mode = None;
    // When several modes have the size, the last one listed is used.
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].width == static_cast<unsigned>(width) &&
            resources->modes[i].height == static_cast<unsigned>(height))
            mode = resources->modes[i].id;
    }
    if (mode == None) {
        std::string name = std::to_string(width) + "x" + std::to_string(height);
        XRRModeInfo info{};
        info.width = static_cast<unsigned>(width);
        info.height = static_cast<unsigned>(height);
        info.hTotal = info.width;
        info.vTotal = info.height;
        // With the totals equal to the visible size, this clock gives 60 frames a second: 60 × w ×
        // h / (w × h).
        info.dotClock = 60UL * info.width * info.height;
        info.name = name.data();
        info.nameLength = static_cast<unsigned>(name.size());
        mode = XRRCreateMode(display_, root, &info);
    }
    // Added only where the output lacks it: adding it twice is an error, which ends the program.
    const std::unique_ptr<XRROutputInfo, OutputDeleter> outputInfo(XRRGetOutputInfo(display_, resources.get(), output));
    bool offered = false;
    for (int i = 0; outputInfo && i < outputInfo->nmode; ++i) offered = offered || outputInfo->modes[i] == mode;
    if (!offered) XRRAddOutputMode(display_, output, mode);
    // As a settings panel does: the output goes dark while the screen takes its new size.
    RROutput outputs[] = {output};
    XGrabServer(display_);
    // The CRTC is switched off first so the screen can change size without an enabled CRTC
    // extending past it. It is then turned back on with the new mode on the output.
    XRRSetCrtcConfig(display_, resources.get(), crtc, CurrentTime, 0, 0, None, RR_Rotate_0, nullptr, 0);
    XRRSetScreenSize(display_, root, width, height, millimetres(width), millimetres(height));
    XRRSetCrtcConfig(display_, resources.get(), crtc, CurrentTime, 0, 0, mode, RR_Rotate_0, outputs, 1);
    XUngrabServer(display_);
    // XSync makes the requests reach the server before the size is read back.
    XSync(display_, False);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display_, root, &attributes);
    // The root window's size is what the screen actually became.
    return attributes.width == width && attributes.height == height;
}

void ScreenSettings::splitInto(const std::vector<VirtualDesktop::Area>& monitors) {
    const ::Window root = DefaultRootWindow(display_);
    const std::unique_ptr<XRRScreenResources, ResourcesDeleter> resources(XRRGetScreenResources(display_, root));
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // Only the first monitor gets an output slot, and only when the server lists an output.
        const bool first = i == 0 && resources && resources->noutput > 0;
        XRRMonitorInfo* info = XRRAllocateMonitor(display_, first ? 1 : 0);
        // Monitors are named by atoms MONITOR-0, MONITOR-1 and so on, by their index in the list.
        info->name = XInternAtom(display_, ("MONITOR-" + std::to_string(i)).c_str(), False);
        info->primary = i == 0 ? True : False;
        info->x = monitors[i].x;
        info->y = monitors[i].y;
        info->width = monitors[i].width;
        info->height = monitors[i].height;
        info->mwidth = millimetres(monitors[i].width);
        info->mheight = millimetres(monitors[i].height);
        if (first) info->outputs[0] = resources->outputs[0];
        XRRSetMonitor(display_, root, info);
        // The block from XRRAllocateMonitor is freed with XFree once the monitor has been sent.
        XFree(info);
    }
    XSync(display_, False);
}

}  // namespace corvantis::testbed
