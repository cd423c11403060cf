// The screens as RandR reports them: the frames made of its monitors, and a live X screen that
// changes size and is split into monitors under a running application.

#include "XvfbSession.hpp"

#include "platform/display/RandrScreens.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/StatusBarWindow.hpp"
#include "platform/ui/StatusItem.hpp"
#include "platform/ui/View.hpp"
#include "testbed/desktop/ScreenSettings.hpp"

using corvantis::testing::XvfbSession;
using platform::display::RandrScreens;
using platform::ui::Rect;

namespace {

using Monitor = RandrScreens::Monitor;

// Collects the frames in the order Screen::screens() lists them, so comparisons against a vector
// also check that order, with the primary first.
std::vector<Rect> screenFrames() {
    std::vector<Rect> frames;
    for (const auto& screen : platform::ui::Screen::screens()) frames.push_back(screen->frame());
    return frames;
}

// Monitors are given top-down, as X places them, and frames come out bottom-up. For example, the
// 1024-high monitor at y 0 on a 1080-high screen becomes y 1080 - (0 + 1024) = 56. Copies collapse
// into one frame, a monitor reaching past the screen is clipped to it, and a monitor wholly off it
// is dropped.
TEST(RandrScreensTest, EachMonitorIsAFrameCountedFromTheScreensBottomThePrimaryFirstAndTheWholeScreenWithoutOne) {
    const struct {
        const char* what;
        std::vector<Monitor> monitors;
        int width;
        int height;
        std::vector<Rect> frames;
    } cases[] = {
        {"no monitor", {}, 1024, 768, {{0, 0, 1024, 768}}},
        {"one", {{0, 0, 1024, 768, false}}, 1024, 768, {{0, 0, 1024, 768}}},
        {"a shorter one left of the primary",
         {{0, 0, 1280, 1024, false}, {1280, 0, 1920, 1080, true}},
         3200,
         1080,
         {{1280, 0, 1920, 1080}, {0, 56, 1280, 1024}}},
        {"one above the other",
         {{0, 0, 800, 600, false}, {0, 600, 800, 600, false}},
         800,
         1200,
         {{0, 600, 800, 600}, {0, 0, 800, 600}}},
        {"mirrored", {{0, 0, 1024, 768, false}, {0, 0, 1024, 768, false}}, 1024, 768, {{0, 0, 1024, 768}}},
        {"one still reaching past a screen that shrank", {{0, 0, 1280, 800, false}}, 1024, 768, {{0, 0, 1024, 768}}},
        {"one wholly off it", {{0, 0, 1024, 768, true}, {1024, 0, 800, 600, false}}, 1024, 768, {{0, 0, 1024, 768}}},
    };
    // The `what` text names the case that failed.
    for (const auto& example : cases) {
        EXPECT_EQ(RandrScreens::frames(example.monitors, example.width, example.height), example.frames) << example.what;
    }
}

TEST(RandrScreensTest, TheScreensFollowANewSizeAndMonitorsWhileOurWindowsStayWhereTheyAre) {
    if (const auto reason = XvfbSession::unavailableReason()) GTEST_SKIP() << *reason;
    XvfbSession session;
    corvantis::testbed::ScreenSettings settings(session.displayName());
    // Counts didChangeScreenParametersNotification posts; the resize must cause at least one.
    int changes = 0;
    const auto center = platform::foundation::NotificationCenter::defaultCenter();
    const auto observer = center->addObserver(platform::ui::Application::didChangeScreenParametersNotification, nullptr, nullptr,
                                              [&](const auto&) { ++changes; });
    // A window 100 from the screen's left and top edges, and the status item in the strip.
    const auto window = std::make_shared<platform::ui::Window>(Rect(100, 300, 300, 400));
    window->setContentView(std::make_shared<platform::ui::View>());
    window->orderFront();
    const auto item = platform::ui::StatusBar::system().statusItem(22);
    session.settle();
    // Translating the window's origin to the root gives its place on the X screen, counted from
    // the top. This lets the test tell an X move apart from a mere change of the bottom-up frame.
    const auto topLeft = [&] {
        int x = 0;
        int y = 0;
        ::Window child = None;
        auto& connection = session.server().connection();
        XTranslateCoordinates(connection.display(), session.server().nativeWindow(*window)->id(), connection.root(), 0, 0, &x, &y,
                              &child);
        return std::pair{x, y};
    };
    ASSERT_EQ(topLeft(), (std::pair{100, 100}));

    ASSERT_TRUE(settings.resize(1024, 768));
    // Screens are only re-read as events are pumped, so the test waits; on failure it reports how
    // many screens there were.
    EXPECT_TRUE(session.pumpUntil([&] {
        return screenFrames() == std::vector<Rect>{{0, 0, 1024, 768}};
    })) << screenFrames().size();
    session.settle();
    EXPECT_EQ(topLeft(), (std::pair{100, 100})) << "the window moved on the screen";
    // The same X position on the shorter screen gives a bottom-up y of 768 - 100 - 400 = 268.
    EXPECT_EQ(window->frame(), Rect(100, 268, 300, 400));
    // The strip sits in the screen's top-right corner, at 1024 - 22 across and 768 - 22 up.
    EXPECT_EQ(item->window()->frame(), Rect(1024 - 22, 768 - 22, 22, 22)) << "the strip is not in the new top-right corner";
    EXPECT_GE(changes, 1);

    // A primary monitor 600 high at the bottom right, another on the left: the strip goes to the
    // primary one's top-right corner.
    settings.splitInto({{512, 168, 512, 600}, {0, 0, 512, 768}});
    // The primary monitor comes first, and its X y of 168 becomes 768 - (168 + 600) = 0 from the
    // bottom.
    EXPECT_TRUE(session.pumpUntil([&] {
        return screenFrames() == std::vector<Rect>{{512, 0, 512, 600}, {0, 0, 512, 768}};
    })) << screenFrames().size();
    // The item now sits at the primary monitor's top, 600, instead of the screen's top, 768.
    EXPECT_EQ(item->window()->frame(), Rect(1024 - 22, 600 - 22, 22, 22));
    // The handler captures the local `changes` by reference, so it must stop being called before
    // the test returns.
    center->removeObserver(observer);
}

}  // namespace
