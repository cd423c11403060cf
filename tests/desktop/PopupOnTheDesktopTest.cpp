// The installed program on a virtual X screen, its status item in a tray, a StatusNotifierItem
// panel or the strip, with and without a window manager, driven with xdotool as a person drives
// it and looked at through the screen: where the popup opens at start-up, how Escape closes it,
// and how its sheets and alerts behave.

#include "platform/foundation/Base64.hpp"
#include "platform/foundation/FileSystem.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TemporaryFolder.hpp"
#include "testbed/backend/TestBackend.hpp"
#include "testbed/desktop/DesktopApplication.hpp"
#include "testbed/desktop/KeyringSession.hpp"
#include "testbed/desktop/StatusNotifierPanel.hpp"
#include "testbed/desktop/VirtualDesktop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using corvantis::testbed::DesktopApplication;
using corvantis::testbed::KeyringSession;
using corvantis::testbed::StatusNotifierPanel;
using corvantis::testbed::VirtualDesktop;
using Area = VirtualDesktop::Area;
using ShownWindow = VirtualDesktop::ShownWindow;
using namespace std::chrono_literals;

namespace {

constexpr const char* className = "corvantis-vpn";
constexpr int arrowHeight = 8;
// Places on the 300 × 400 screens, from the top-left corner of the popup's content.
constexpr int fieldX = 164;
constexpr int emailY = 92;
constexpr int passwordY = 142;
constexpr int settingsButtonX = 275;
constexpr int settingsButtonY = 25;
constexpr int quitLabelX = 220;
constexpr int exportLabelX = 85;
constexpr int actionLabelY = 375;
// The buttons of an alert: 90 × 32, 20 from its right and bottom edges, 12 apart.
constexpr int buttonWidth = 90;
constexpr int buttonHeight = 32;
constexpr int buttonMargin = 20;
constexpr int buttonSpacing = 12;

int red(std::uint32_t pixel) {
    return static_cast<int>(pixel >> 16);
}
int green(std::uint32_t pixel) {
    return static_cast<int>((pixel >> 8) & 0xFF);
}
int blue(std::uint32_t pixel) {
    return static_cast<int>(pixel & 0xFF);
}
// The accent blue, or something mixed mostly of it.
bool isBluish(std::uint32_t pixel) {
    return blue(pixel) > red(pixel) + 60 && blue(pixel) > green(pixel) + 20;
}
bool isWhitish(std::uint32_t pixel) {
    return red(pixel) > 200 && green(pixel) > 200 && blue(pixel) > 200;
}

// Each test runs on a bare X screen and again under openbox, whose focus handling differs.
class PopupOnTheDesktopTest : public ::testing::TestWithParam<bool> {
protected:
    // When the desktop's tray starts: with the desktop, its kind told to the application; or
    // only once the application, left to choose, shows its item in a strip of its own, as at a
    // login where the application is quicker than the panel.
    enum class TrayStart { withTheDesktop, afterTheApplication };

    // The desktop with its tray (none: the application's own strip; "sni": a StatusNotifierItem
    // panel at the bottom) and the application started, with `environment` ("NAME=value") added
    // to the application's; the rest of the desktop as `options` say.
    void start(const std::string& trayEdge, std::vector<std::string> environment = {},
               TrayStart trayStart = TrayStart::withTheDesktop, VirtualDesktop::Options options = {}) {
        const bool statusNotifier = trayEdge == "sni";
        const bool late = trayStart == TrayStart::afterTheApplication;
        if (!statusNotifier) options.trayEdge = trayEdge;
        options.windowManager = GetParam();
        if (const auto reason = VirtualDesktop::unavailableReason(options)) GTEST_SKIP() << *reason;
        if (const auto reason = StatusNotifierPanel::unavailableReason(); reason && statusNotifier) GTEST_SKIP() << *reason;
        ASSERT_TRUE(backend.start());
        if (late) options.trayEdge.clear();
        desktop = std::make_unique<VirtualDesktop>(options);
        std::string tray = late ? "" : trayEdge.empty() ? "strip" : "xembed";
        if (statusNotifier) {
            panel = std::make_unique<StatusNotifierPanel>(*desktop, panelFolder.path(), late);
            ASSERT_EQ(panel->problem(), "");
            environment.push_back("DBUS_SESSION_BUS_ADDRESS=" + panel->busAddress());
            if (!late) tray = "sni";
        }
        application = std::make_unique<DesktopApplication>(
            DesktopApplication::Options{CORVANTIS_VPN_PROGRAM, desktop->displayName(), backend.url(), tray, environment});
        ASSERT_TRUE(application->waitUntilStarted()) << output();
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return popup().has_value(); })) << output();
        if (!late) return;
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return strip().has_value(); })) << output();
        if (statusNotifier) {
            panel->start();
            ASSERT_EQ(panel->problem(), "");
        } else {
            desktop->startTray(trayEdge);
        }
    }

    // The application started with no helper installed, where this machine cannot install one
    // (no systemd, no pkexec), until the crash alert shows; a link the alert opens is written to
    // "opened" in `folder` instead of opened.
    void startWithTheCrashAlert(const std::filesystem::path& folder) {
        VirtualDesktop::Options options;
        options.windowManager = GetParam();
        if (const auto reason = VirtualDesktop::unavailableReason(options)) GTEST_SKIP() << *reason;
        ASSERT_TRUE(backend.start());
        desktop = std::make_unique<VirtualDesktop>(options);
        std::filesystem::create_directories(folder / "units");
        std::filesystem::create_directories(folder / "bin");
        const auto opener = folder / "bin" / "xdg-open";
        { std::ofstream(opener) << "#!/bin/sh\necho \"$*\" > '" << (folder / "opened").string() << "'\n"; }
        std::filesystem::permissions(opener, std::filesystem::perms::owner_all);
        application = std::make_unique<DesktopApplication>(
            DesktopApplication::Options{CORVANTIS_VPN_PROGRAM,
                                        desktop->displayName(),
                                        backend.url(),
                                        "strip",
                                        {"CORVANTIS_SYSTEMD_UNIT_DIR=" + (folder / "units").string(),
                                         "PATH=" + (folder / "bin").string() + ":" + std::getenv("PATH")}});
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !windowsOfType("DIALOG").empty(); }, 30s)) << output();
    }

    std::string output() const { return application ? application->program().output() : std::string{}; }

    // The application's own strip at the top-right corner of the screen, which shows its item
    // where no tray does.
    std::optional<ShownWindow> strip() const {
        for (const auto& window : desktop->windowsOf(className)) {
            if (window.area.y == 0 && window.area.maxX() == desktop->options().width && window.area.height == 22) return window;
        }
        return std::nullopt;
    }
    // The popup: the application's popup-menu window as wide as its screens.
    std::optional<ShownWindow> popup() const {
        for (const auto& window : desktop->windowsOf(className)) {
            if (window.type == "POPUP_MENU" && window.area.width >= 250) return window;
        }
        return std::nullopt;
    }
    // The Quit menu: a popup-menu window narrower than the popup.
    std::optional<ShownWindow> quitMenu() const {
        for (const auto& window : windowsOfType("POPUP_MENU")) {
            if (window.area.width < 250) return window;
        }
        return std::nullopt;
    }
    // Asks for the Quit menu of the icon at `icon` (`openMenu`), which must open above it, entirely
    // on the screen; then left-clicks the icon, which must close the menu and nothing more: the
    // next click on the icon opens or closes the popup as usual, and the application is still there.
    void expectTheQuitMenuAboveTheIconAndAClickOnTheIconToCloseIt(const Area& icon, const std::function<void()>& openMenu) const {
        openMenu();
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return quitMenu().has_value(); })) << output();
        const Area menu = quitMenu()->area;
        EXPECT_LE(menu.maxY(), icon.y) << "menu (with its shadow) from y " << menu.y << " to " << menu.maxY() << ", icon from y "
                                       << icon.y;
        EXPECT_GE(menu.y, 0);
        EXPECT_GE(menu.x, 0);
        EXPECT_LE(menu.maxX(), desktop->options().width);
        desktop->click(icon.midX() + 3, icon.midY());
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !quitMenu().has_value(); })) << output();
        const bool open = popup().has_value();
        desktop->click(icon.midX() - 3, icon.midY());
        EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return popup().has_value() != open; })) << output();
        EXPECT_FALSE(application->program().exit()) << "the click on the icon chose \"Quit\"";
        EXPECT_TRUE(windowsOfType("DIALOG").empty()) << "the click on the icon asked to quit";
    }
    // Whether `window` lies wholly on the screen, within `gap` of the icon at `icon`, and not over
    // the icon's middle.
    bool onTheScreenNextTo(const Area& window, const Area& icon, int gap) const {
        const Area screen{0, 0, desktop->options().width, desktop->options().height};
        const bool near = window.x <= icon.maxX() + gap && icon.x <= window.maxX() + gap && window.y <= icon.maxY() + gap &&
                          icon.y <= window.maxY() + gap;
        const bool overIt =
            window.x <= icon.midX() && icon.midX() < window.maxX() && window.y <= icon.midY() && icon.midY() < window.maxY();
        return screen.contains(window) && near && !overIt;
    }
    // Waits until the popup and the tray's icon stand as `placed` wants them; says where they
    // are when they never do.
    void expectThePopup(const std::function<bool(const Area& popup, const Area& icon)>& placed, const std::string& what) const {
        const auto icon = [&] { return desktop->trayIcon(className); };
        EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return popup() && icon() && placed(popup()->area, *icon()); }))
            << what << " on the " << desktop->options().width << "×" << desktop->options().height << " screen: popup at "
            << (popup() ? std::to_string(popup()->area.x) + "," + std::to_string(popup()->area.y) : "none") << ", icon at "
            << (icon() ? std::to_string(icon()->x) + "," + std::to_string(icon()->y) : "none") << "\n"
            << output();
    }
    // Asks for the Quit menu at the tray's icon with a right click and waits until it lies on the
    // screen next to the icon, its shadow along the icon's edge. (Clicks for the menu and for the
    // popup land a few pixels apart: xdotool waits long for a pointer that is already there.)
    void expectTheQuitMenuNextToTheIcon() const {
        const auto icon = desktop->trayIcon(className);
        ASSERT_TRUE(icon.has_value());
        desktop->click(icon->midX() + 3, icon->midY(), 3);
        expectTheQuitMenuStaysNextToTheIcon();
    }
    void expectTheQuitMenuStaysNextToTheIcon() const {
        const int shadow = 8;
        const auto icon = [&] { return desktop->trayIcon(className); };
        EXPECT_TRUE(VirtualDesktop::waitUntil([&] {
            return quitMenu() && icon() && onTheScreenNextTo(quitMenu()->area, *icon(), shadow);
        })) << "on the "
            << desktop->options().width << "×" << desktop->options().height << " screen: menu at "
            << (quitMenu() ? std::to_string(quitMenu()->area.x) + "," + std::to_string(quitMenu()->area.y) : "none")
            << ", icon at " << (icon() ? std::to_string(icon()->x) + "," + std::to_string(icon()->y) : "none");
    }
    // Clicks the tray's icon until the popup shows (the tray may still be moving it to a new edge).
    void openThePopupFromTheIcon() const {
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] {
            const auto icon = desktop->trayIcon(className);
            if (icon) desktop->click(icon->midX() - 3, icon->midY());
            return VirtualDesktop::waitUntil([&] { return popup().has_value(); }, 2s);
        })) << output();
    }
    void closeWithEscape(const std::function<bool()>& shown) const {
        desktop->key("Escape");
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !shown(); })) << output();
    }
    // The popup opened from the icon at `icon` closes on a click on the bare desktop, which moves the
    // focus to the window manager; a sheet's OK, which hands the focus back to the popup, keeps it.
    // The start-up popup keeps its own rule, so it is closed first.
    void expectABareDesktopClickToCloseThePopupOpenedAtAndASheetsOkToKeepIt(const Area& icon) const {
        desktop->key("Escape");
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << output();
        // The clicks on the icon land a few pixels apart, so that no two make a double click.
        const auto openFromTheIcon = [&](int offset) {
            desktop->click(icon.midX() + offset, icon.midY());
            return popupHasTheKeys();
        };
        ASSERT_TRUE(openFromTheIcon(-3)) << output();
        desktop->click(200, 200);
        EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << "a click on the desktop left the popup open";

        ASSERT_TRUE(openFromTheIcon(3)) << output();
        typeCredentials("wrong-password");
        desktop->key("Return");
        ASSERT_TRUE(waitForSheets(1)) << output();
        const auto [okX, okY] = buttonOf(windowsOfType("DIALOG").front().area, 0);
        desktop->click(okX, okY);
        EXPECT_TRUE(waitForSheets(0));
        EXPECT_TRUE(popupHasTheKeys()) << "the sheet's OK closed the popup; focus on " << std::hex << desktop->focusedWindow();
        desktop->click(200, 200);
        EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << "a click on the desktop left the popup open";
    }
    // The windows of a type, leaving out the strip's small status item window.
    std::vector<ShownWindow> windowsOfType(const std::string& type) const {
        auto windows = desktop->windowsOf(className);
        std::erase_if(windows, [&](const ShownWindow& window) { return window.type != type || window.area.width < 100; });
        return windows;
    }
    // The top-left corner of the popup's content, below the arrow of a popup that hangs from an icon.
    int contentX() const { return popup()->area.x; }
    int contentY() const { return popup()->area.y + arrowHeight; }
    void clickInPopup(int x, int y) const { desktop->click(contentX() + x, contentY() + y); }

    void typeCredentials(const std::string& password) const {
        clickInPopup(fieldX, emailY);
        desktop->type("demo@corvantis.test");
        clickInPopup(fieldX, passwordY);
        desktop->type(password);
    }
    // The connect screen's power symbol, and the settings screen's selected "App" tab.
    bool connectScreenShown() const { return isBluish(desktop->pixel(contentX() + 150, contentY() + 147)); }
    bool settingsScreenShown() const { return isBluish(desktop->pixel(contentX() + 85, contentY() + 59)); }
    // Signs in and waits for the connect screen, then opens the settings screen.
    void signInAndOpenSettings() const {
        typeCredentials("demo-password");
        desktop->key("Return");
        ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return requestsTo("/account/api2/me") > 0 && connectScreenShown(); }, 20s))
            << output();
        ASSERT_TRUE(clickUntil(settingsButtonX, settingsButtonY, [&] { return settingsScreenShown(); })) << output();
    }
    // Clicks an action label of the settings screen until a sheet shows.
    bool clickForSheet(int x, int y) const {
        return clickUntil(x, y, [&] { return windowsOfType("DIALOG").size() == 1; });
    }
    // Clicks a place in the popup until `shown` holds, as a person clicks again when the first
    // click came too early (a screen still fading in).
    bool clickUntil(int x, int y, const std::function<bool()>& shown) const {
        for (int attempt = 0; attempt < 3; ++attempt) {
            clickInPopup(x, y);
            if (VirtualDesktop::waitUntil(shown, 5s)) return true;
        }
        return false;
    }
    std::size_t requestsTo(const std::string& path) const {
        const auto requests = backend.requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return request.path == path; }));
    }
    std::size_t passwordGrants() const {
        const auto requests = backend.requests();
        return static_cast<std::size_t>(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
            return std::find(request.form.begin(), request.form.end(),
                             std::pair<std::string, std::string>{"grant_type", "password"}) != request.form.end();
        }));
    }
    // Whether the popup is shown with the keyboard focus, once a sheet over it is gone and the
    // window manager, if any, has done what it does with the focus.
    bool popupHasTheKeys() const {
        return VirtualDesktop::waitUntil([&] { return popup() && desktop->focusedWindow() == popup()->id; });
    }
    bool waitForSheets(std::size_t count) const {
        return VirtualDesktop::waitUntil([&] { return windowsOfType("DIALOG").size() == count; });
    }
    // The middle of button `index` (0 for the first, rightmost) of an alert shown in `area`.
    static std::pair<int, int> buttonOf(const Area& area, int index) {
        const int right = area.maxX() - buttonMargin - index * (buttonWidth + buttonSpacing);
        return {right - buttonWidth / 2, area.maxY() - buttonMargin - buttonHeight / 2};
    }

    corvantis::testbed::TestBackend backend;
    std::unique_ptr<VirtualDesktop> desktop;
    corvantis::testing::TemporaryFolder panelFolder;
    std::unique_ptr<StatusNotifierPanel> panel;
    std::unique_ptr<DesktopApplication> application;
};

TEST_P(PopupOnTheDesktopTest,
       WithATrayStartingAtTheBottomAfterTheApplicationItsIconMovesThereAndTheStartUpPopupAboveItWithTheArrowPointingAtIt) {
    ASSERT_NO_FATAL_FAILURE(start("bottom", {}, TrayStart::afterTheApplication));
    if (IsSkipped()) return;
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->trayIcon(className).has_value(); }))
        << "the icon stays out of the tray that started after the application\n"
        << output();
    EXPECT_FALSE(strip().has_value()) << "the strip stayed behind";
    // The popup follows the icon wherever the tray puts it: trayer may still be sliding its new
    // icon into place (partly off the screen for a moment), so where both stand is read together.
    Area icon{};
    Area shown{};
    expectThePopup(
        [&](const Area& popupArea, const Area& iconArea) {
            icon = iconArea;
            shown = popupArea;
            return iconArea.maxX() <= desktop->options().width && popupArea.maxY() == iconArea.y &&
                   popupArea.x <= iconArea.midX() && popupArea.maxX() >= iconArea.midX();
        },
        "the popup above the icon");
    if (HasFailure()) return;
    ASSERT_GT(icon.y, desktop->options().height / 2) << "trayer docked the icon at the bottom";
    // The arrow's tip touches the icon's middle: white just above it, the desktop beside it. The
    // column left of the middle is tested, for near the body's corner the arrow is only the half
    // on the body's side of its tip.
    const int tipX = icon.midX() - 1;
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return isWhitish(desktop->pixel(tipX, shown.maxY() - 3)); }))
        << std::hex << desktop->pixel(tipX, shown.maxY() - 3);
    EXPECT_FALSE(isWhitish(desktop->pixel(icon.midX() + 10, shown.maxY() - 3)));
    EXPECT_TRUE(isWhitish(desktop->pixel(tipX, shown.maxY() - arrowHeight - 120))) << "the body above the arrow and its waves";
}

TEST_P(PopupOnTheDesktopTest,
       InAStatusNotifierPanelStartingAtTheBottomAfterTheApplicationTheStartUpPopupMovesAboveItAndToTheIconTheHostReports) {
    ASSERT_NO_FATAL_FAILURE(start("sni", {}, TrayStart::afterTheApplication));
    if (IsSkipped()) return;
    // The panel's status tray hosts both kinds of icon: the item ends in the better, as a
    // StatusNotifierItem, and not docked by XEmbed.
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] {
        return panel->area() && panel->trayArea() && output().find("Status item: sni") != std::string::npos &&
               !desktop->trayIcon(className);
    })) << "the panel that started after the application does not show its item\n"
        << output() << panel->output();
    EXPECT_FALSE(strip().has_value()) << "the strip stayed behind";
    const Area bar = *panel->area();
    ASSERT_GT(bar.y, desktop->options().height / 2);
    // Before the host has said where the icon is, the popup stands on the panel at its tray's end.
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return popup() && popup()->area.maxY() == bar.y; }))
        << "popup at " << popup()->area.x << "," << popup()->area.y << ", panel at " << bar.y;
    EXPECT_GT(popup()->area.maxX(), bar.maxX() - 100);
    // A click on the icon tells where it is: the open popup moves there and stays open, its arrow
    // on the icon.
    const Area tray = *panel->trayArea();
    desktop->click(tray.midX(), tray.midY());
    const int tipX = tray.midX() - 1;
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] {
        return popup() && popup()->area.maxY() == bar.y && isWhitish(desktop->pixel(tipX, bar.y - 3)) &&
               !isWhitish(desktop->pixel(tipX + 12, bar.y - 3));
    })) << (popup() ? "the arrow is not on the icon" : "the click closed the popup");
    // From then on a click on the icon closes and opens it there. The clicks land a few pixels
    // apart, so that the panel does not take two of them for a double click.
    desktop->click(tray.midX() + 5, tray.midY());
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); }));
    desktop->click(tray.midX() - 5, tray.midY());
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return popup() && isWhitish(desktop->pixel(tipX - 5, bar.y - 3)); }));
}

TEST_P(PopupOnTheDesktopTest, WithTheTrayAtTheBottomTheQuitMenuOpensAboveTheIconAndAClickOnTheIconOnlyClosesIt) {
    ASSERT_NO_FATAL_FAILURE(start("bottom"));
    if (IsSkipped()) return;
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->trayIcon(className).has_value(); })) << output();
    const Area icon = *desktop->trayIcon(className);
    ASSERT_GT(icon.y, desktop->options().height / 2) << "trayer docked the icon at the bottom";
    expectTheQuitMenuAboveTheIconAndAClickOnTheIconToCloseIt(icon, [&] { desktop->click(icon.midX(), icon.midY(), 3); });

    // The keyboard chooses as the pointer does: Down highlights "Quit" (pressed again, as a person
    // would, while the menu has not yet taken the keys) and Return chooses it, which on the login
    // screen quits at once.
    desktop->click(icon.midX(), icon.midY(), 3);
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return quitMenu().has_value(); })) << output();
    const auto quitHighlighted = [&] {
        const Area menu = quitMenu()->area;
        const int margin = 8;
        return isBluish(desktop->pixel(menu.x + margin + 8, menu.y + margin + 15));
    };
    bool highlighted = false;
    for (int press = 0; press < 3 && !highlighted; ++press) {
        desktop->key("Down");
        highlighted = VirtualDesktop::waitUntil(quitHighlighted, 3s);
    }
    ASSERT_TRUE(highlighted) << "Down highlights no row";
    desktop->key("Return");
    EXPECT_TRUE(application->program().waitForExit(10s)) << "Return did not choose \"Quit\"";
}

TEST_P(PopupOnTheDesktopTest,
       InAStatusNotifierPanelAtTheBottomTheQuitMenuOpensAboveThePanelAClickOnTheIconOnlyClosesItAndTheMenuThePanelDrawsQuits) {
    ASSERT_NO_FATAL_FAILURE(start("sni"));
    if (IsSkipped()) return;
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return panel->area() && panel->trayArea(); })) << panel->output();
    const Area bar = *panel->area();
    ASSERT_GT(bar.y, desktop->options().height / 2);
    // xfce4-panel keeps the right button for its own menu: the item's context menu is asked for
    // as other hosts ask, over the bus, where the icon is. The item spans the panel's thickness,
    // so the menu stands on the panel.
    Area icon = *panel->trayArea();
    const auto openMenu = [&] {
        const corvantis::testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", panel->busAddress());
        const auto call = corvantis::testing::ChildProcess::run(
            {"dbus-send", "--session", "--type=method_call", "--print-reply",
             "--dest=org.kde.StatusNotifierItem-" + std::to_string(application->program().pid()) + "-1", "/StatusNotifierItem",
             "org.kde.StatusNotifierItem.ContextMenu", "int32:" + std::to_string(icon.midX()), "int32:" + std::to_string(icon.midY())});
        ASSERT_EQ(call.exitCode, 0) << call.output;
    };
    icon.y = bar.y;
    icon.height = bar.height;
    expectTheQuitMenuAboveTheIconAndAClickOnTheIconToCloseIt(icon, openMenu);

    // A right click on the icon shows the item's menu as the panel draws it (a pop-up of its
    // status tray's program), where "Quit" ends the application: on the login screen at once.
    const Area tray = *panel->trayArea();
    desktop->click(tray.midX(), tray.midY(), 3);
    std::optional<ShownWindow> menu;
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] {
        for (const auto& window : desktop->windowsOf("wrapper-2.0")) {
            if (window.type == "POPUP_MENU") menu = window;
        }
        return menu.has_value();
    })) << "the panel shows no menu of the item";
    desktop->click(menu->area.midX(), menu->area.midY());
    EXPECT_TRUE(application->program().waitForExit(20s)) << "the panel's menu did not offer \"Quit\"\n" << output();
}

TEST_P(PopupOnTheDesktopTest, AfterTheScreenShrinksOrGrowsThePopupAndTheQuitMenuStandOnItAtTheIcon) {
    VirtualDesktop::Options options;
    options.largestWidth = 2560;
    options.largestHeight = 1440;
    ASSERT_NO_FATAL_FAILURE(start("top", {}, TrayStart::withTheDesktop, options));
    if (IsSkipped()) return;
    // Under the icon at the top, its arrow's tip (white) at the icon's middle and the desktop
    // beside the arrow.
    const auto underTheIcon = [&](const Area& shown, const Area& icon) {
        return onTheScreenNextTo(shown, icon, 0) && shown.y == icon.maxY() &&
               isWhitish(desktop->pixel(icon.midX() - 1, shown.y + 3)) &&
               !isWhitish(desktop->pixel(icon.midX() + 10, shown.y + 3));
    };
    expectThePopup(underTheIcon, "the start-up popup");
    // Open while the screen shrinks: placed again at once; and so after reopening.
    desktop->resize(1024, 768);
    expectThePopup(underTheIcon, "the open popup after the screen shrank");
    ASSERT_NO_FATAL_FAILURE(closeWithEscape([&] { return popup().has_value(); }));
    ASSERT_NO_FATAL_FAILURE(openThePopupFromTheIcon());
    expectThePopup(underTheIcon, "the popup reopened after the screen shrank");
    ASSERT_NO_FATAL_FAILURE(closeWithEscape([&] { return popup().has_value(); }));
    // The menu too, also while it is open as the screen grows.
    expectTheQuitMenuNextToTheIcon();
    desktop->resize(2560, 1440);
    expectTheQuitMenuStaysNextToTheIcon();
    ASSERT_NO_FATAL_FAILURE(closeWithEscape([&] { return quitMenu().has_value(); }));
    ASSERT_NO_FATAL_FAILURE(openThePopupFromTheIcon());
    expectThePopup(underTheIcon, "the popup reopened after the screen grew");
    desktop->resize(1280, 800);
    expectThePopup(underTheIcon, "the open popup after the screen shrank again");
    desktop->resize(2560, 1440);
    expectThePopup(underTheIcon, "the open popup after the screen grew again");
    ASSERT_NO_FATAL_FAILURE(closeWithEscape([&] { return popup().has_value(); }));
    expectTheQuitMenuNextToTheIcon();
}

TEST_P(PopupOnTheDesktopTest, WithATrayHalfwayUpTheLeftOrRightEdgeThePopupAndTheQuitMenuStandOnTheScreenBesideTheIcon) {
    VirtualDesktop::Options options;
    options.trayAlign = "center";
    ASSERT_NO_FATAL_FAILURE(start("left", {}, TrayStart::withTheDesktop, options));
    if (IsSkipped()) return;
    const auto besideTheIcon = [&](const Area& shown, const Area& icon) { return onTheScreenNextTo(shown, icon, 0); };
    for (const std::string edge : {"left", "right"}) {
        // The popup open since start-up follows the icon to the other edge.
        if (edge != "left") desktop->moveTray(edge, "center");
        expectThePopup(besideTheIcon, "the popup at a tray on the " + edge);
        expectTheQuitMenuNextToTheIcon();
        ASSERT_NO_FATAL_FAILURE(closeWithEscape([&] { return quitMenu().has_value(); }));
    }
}

TEST_P(PopupOnTheDesktopTest, UnderAWindowManagerAClickOnTheBareDesktopClosesThePopupWhileASheetsOkKeepsIt) {
    if (!GetParam()) GTEST_SKIP() << "without a window manager a click on the bare screen moves no focus";
    ASSERT_NO_FATAL_FAILURE(start("bottom"));
    if (IsSkipped()) return;
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->trayIcon(className).has_value(); })) << output();
    expectABareDesktopClickToCloseThePopupOpenedAtAndASheetsOkToKeepIt(*desktop->trayIcon(className));
}

TEST_P(PopupOnTheDesktopTest, UnderAWindowManagerThatTakesTheFocusFromTheQuitMenuEscapeStillClosesItAndTheIconOpensThePopup) {
    if (!GetParam()) GTEST_SKIP() << "without a window manager nothing takes the focus";
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    const int iconX = desktop->options().width - 11;
    desktop->key("Escape");
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << output();
    desktop->click(iconX, 11);
    ASSERT_TRUE(popupHasTheKeys()) << output();
    // The popup the menu takes the keys from closes, and may go before the menu can take the
    // focus: the window manager, seeing it fall to the root, puts it on its own window, possibly
    // only once the menu has it. That is done here at a moment of the test's choosing.
    desktop->click(iconX + 3, 11, 3);
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return quitMenu().has_value(); })) << output();
    const unsigned long manager = desktop->windowManagerWindow();
    ASSERT_NE(manager, 0u);
    ASSERT_TRUE(desktop->xdotool({"windowfocus", std::to_string(manager)}));
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->focusedWindow() == manager; }));
    desktop->key("Escape");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !quitMenu().has_value(); })) << "Escape did not reach the menu";
    desktop->click(iconX - 3, 11);
    EXPECT_TRUE(popupHasTheKeys()) << "the icon did not open the popup after the menu; focus on " << std::hex
                                   << desktop->focusedWindow();
    EXPECT_FALSE(application->program().exit());
}

TEST_P(PopupOnTheDesktopTest, EscapeClosesThePopupThatOpensAtStartUpAndAClickOnTheIconBringsItBack) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    desktop->key("Escape");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << "the start-up popup stays open";
    desktop->click(desktop->options().width - 11, 11);
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return popup().has_value(); })) << output();
    desktop->key("Escape");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); }));
}

TEST_P(PopupOnTheDesktopTest, TheClosingPopupHandsTheFocusBackItselfSoABusyWindowManagerCannotTakeItFromTheNextOne) {
    if (!GetParam()) GTEST_SKIP() << "without a window manager nobody else places the focus";
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    const unsigned long manager = desktop->windowManagerWindow();
    ASSERT_NE(manager, 0u);
    // Left at the root, the focus is the window manager's to place once it reads of the popup's
    // going: held, it has not, as on a busy machine, where it may place it on the next popup.
    desktop->holdWindowManager(true);
    desktop->key("Escape");
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << output();
    EXPECT_EQ(desktop->focusedWindow(), manager) << std::hex << "focus on " << desktop->focusedWindow();
    desktop->click(desktop->options().width - 11, 11);
    EXPECT_TRUE(popupHasTheKeys()) << output();
    desktop->holdWindowManager(false);
    desktop->key("Escape");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); }));
    EXPECT_EQ(desktop->focusedWindow(), manager) << std::hex << "focus on " << desktop->focusedWindow();
}

TEST_P(PopupOnTheDesktopTest, TheLoginErrorSheetLiesOnThePopupTakesItsClicksAndKeysAndReturnAnswersIt) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    // Opened from the icon: a popup that closes when it loses the keys, unlike the start-up one.
    desktop->key("Escape");
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return !popup().has_value(); })) << output();
    desktop->click(desktop->options().width - 11, 11);
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return popup().has_value(); })) << output();
    typeCredentials("wrong-password");
    desktop->key("Return");
    ASSERT_TRUE(waitForSheets(1)) << output();
    ASSERT_TRUE(popup().has_value()) << "Return in the password field must not close the popup behind its sheet";
    const Area body = popup()->area;
    const Area sheet = windowsOfType("DIALOG").front().area;
    EXPECT_LE(sheet.width, body.width);
    EXPECT_TRUE(body.contains(sheet)) << "sheet " << sheet.x << "," << sheet.y << " " << sheet.width << "×" << sheet.height;
    EXPECT_EQ(sheet.y, body.y + arrowHeight) << "hung from the popup's body, below the arrow";
    const auto grants = passwordGrants();

    // The form under the sheet takes nothing: neither a click on "Log in" nor Return. (Whether
    // the click started a sign-in shows below, once a later sign-in has come back.)
    const int loginY = contentY() + 228;
    ASSERT_GT(loginY, sheet.maxY());
    desktop->click(contentX() + 150, loginY);

    // The default button is marked; Return chooses it and the popup comes back with its form.
    const auto [okX, okY] = buttonOf(sheet, 0);
    EXPECT_TRUE(isBluish(desktop->pixel(okX - 30, okY))) << std::hex << desktop->pixel(okX - 30, okY);
    desktop->key("Return");
    EXPECT_TRUE(waitForSheets(0));
    EXPECT_EQ(passwordGrants(), grants);
    // The keys are the popup's again, whatever a window manager did with the focus when the sheet
    // went: Return in the form signs in again, and OK clicked on the next sheet brings it back too.
    ASSERT_TRUE(popupHasTheKeys()) << "focus on " << std::hex << desktop->focusedWindow();
    desktop->key("Return");
    ASSERT_TRUE(waitForSheets(1)) << "the form did not take Return after the sheet";
    // This sign-in started after the click on "Log in" under the sheet and has come back: one
    // started by that click would have come back before it.
    EXPECT_EQ(passwordGrants(), grants + 1) << "a second sign-in started under the sheet";
    const auto [nextOkX, nextOkY] = buttonOf(windowsOfType("DIALOG").front().area, 0);
    desktop->click(nextOkX, nextOkY);
    EXPECT_TRUE(waitForSheets(0));
    EXPECT_TRUE(popupHasTheKeys()) << "focus on " << std::hex << desktop->focusedWindow();
}

TEST_P(PopupOnTheDesktopTest, TheQuitQuestionMovesItsFocusRingWithTabClosesAndReturnsWithThePopupAndAnswersEscapeWithCancel) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(signInAndOpenSettings());
    ASSERT_TRUE(clickForSheet(quitLabelX, actionLabelY)) << output();
    const Area sheet = windowsOfType("DIALOG").front().area;
    const auto [quitX, quitY] = buttonOf(sheet, 0);
    const auto [cancelX, cancelY] = buttonOf(sheet, 1);
    // The focus starts on the default button, "Quit": its inner ring shows white on the accent.
    const int ringInset = 3;
    const auto quitRing = [&] { return desktop->pixel(quitX - buttonWidth / 2 + ringInset, quitY); };
    const auto cancelRing = [&] { return desktop->pixel(cancelX - buttonWidth / 2 + 2, cancelY); };
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return isWhitish(quitRing()); })) << std::hex << quitRing();
    EXPECT_FALSE(isBluish(cancelRing())) << std::hex << cancelRing();
    desktop->key("Tab");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return isBluish(cancelRing()); })) << std::hex << cancelRing();
    EXPECT_TRUE(isBluish(quitRing())) << "the ring left the default button: " << std::hex << quitRing();
    desktop->key("shift+Tab");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return isWhitish(quitRing()) && !isBluish(cancelRing()); }));

    // A click on the icon closes the popup and its question with it; the next brings both back.
    const int iconX = desktop->options().width - 11;
    desktop->click(iconX, 11);
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return !popup() && windowsOfType("DIALOG").empty(); }));
    desktop->click(iconX, 11);
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return popup() && windowsOfType("DIALOG").size() == 1; }));

    // Escape is "Cancel": the application stays, the popup with it.
    desktop->key("Escape");
    EXPECT_TRUE(waitForSheets(0));
    EXPECT_FALSE(application->program().exit());
    EXPECT_TRUE(popupHasTheKeys()) << "focus on " << std::hex << desktop->focusedWindow();
}

TEST_P(PopupOnTheDesktopTest, TheSavePanelsOwnAlertOpensAboveThePanelWhichTakesTheKeysBackAndSavesOnReturn) {
    ASSERT_NO_FATAL_FAILURE(start(""));
    if (IsSkipped()) return;
    ASSERT_NO_FATAL_FAILURE(signInAndOpenSettings());
    // What someone else may have put into the log folder: a FIFO, which must not hold up the
    // export, and a link to the settings, which must not bring them into the archive.
    const auto logs = application->folder() / "tmp" / "CorvantisLogs";
    ASSERT_EQ(::mkfifo((logs / "pipe.log").c_str(), 0600), 0);
    std::filesystem::create_symlink(application->folder() / "home" / ".config", logs / "settings.log");
    ASSERT_TRUE(clickForSheet(exportLabelX, actionLabelY)) << output();
    const ShownWindow savePanel = windowsOfType("DIALOG").front();
    // Tab selects the folder; a folder that does not exist is refused with an alert.
    desktop->key("Tab");
    desktop->type("/nonexistent-folder");
    desktop->key("Return");
    // The alert is a dialog over the panel, which it belongs to.
    ASSERT_TRUE(waitForSheets(2)) << output();
    const auto windows = desktop->windowsOf(className);
    const auto position = [&](unsigned long id) {
        return std::find_if(windows.begin(), windows.end(), [&](const auto& window) { return window.id == id; }) -
               windows.begin();
    };
    const auto dialogs = windowsOfType("DIALOG");
    const ShownWindow alert = dialogs.front().id == savePanel.id ? dialogs.back() : dialogs.front();
    EXPECT_GT(position(alert.id), position(savePanel.id)) << "the alert is stacked below the panel";
    // On the panel like every sheet: no wider than it.
    EXPECT_GE(alert.area.x, savePanel.area.x);
    EXPECT_LE(alert.area.maxX(), savePanel.area.maxX());
    EXPECT_EQ(alert.area.y, savePanel.area.y) << "the alert hangs over the panel it interrupts";
    EXPECT_EQ(desktop->transientFor(alert.id), savePanel.id);
    desktop->key("Return");
    EXPECT_TRUE(waitForSheets(1)) << "the panel waits for another folder";

    // A folder that exists, then Return in the name field: the default button saves there.
    const auto saved = application->folder() / "home";
    desktop->key("ctrl+a");
    desktop->type(saved.string());
    desktop->key("shift+Tab");
    desktop->key("Return");
    EXPECT_TRUE(waitForSheets(0)) << "Return did not press Save";
    EXPECT_TRUE(popupHasTheKeys()) << "focus on " << std::hex << desktop->focusedWindow();
    std::filesystem::path archive;
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] {
        for (const auto& entry : std::filesystem::directory_iterator(saved)) {
            if (entry.path().extension() == ".zip") archive = entry.path();
        }
        return !archive.empty();
    })) << output();
    const auto listing = corvantis::testing::ChildProcess::run({"unzip", "-Z1", archive.string()});
    EXPECT_NE(listing.output.find(".log"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("pipe.log"), std::string::npos) << listing.output;
    EXPECT_EQ(listing.output.find("settings"), std::string::npos) << listing.output;
}

TEST_P(PopupOnTheDesktopTest, TheCrashAlertIsADialogUnderTheApplicationsNameAndReturnChoosesTheButtonTheFocusWasMovedTo) {
    corvantis::testing::TemporaryFolder folder;
    const auto opened = folder.path() / "opened";
    ASSERT_NO_FATAL_FAILURE(startWithTheCrashAlert(folder.path()));
    if (IsSkipped()) return;
    const ShownWindow alert = windowsOfType("DIALOG").front();
    EXPECT_EQ(desktop->windowTitle(alert.id), "Corvantis VPN");
    EXPECT_EQ(desktop->transientFor(alert.id), 0u) << "nothing to stand over at start-up";
    // Tab moves the ring to "Close" (blue, where the default "Support" shows white), and Return
    // then closes: the support site stays shut.
    const auto [closeX, closeY] = buttonOf(alert.area, 1);
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->focusedWindow() == alert.id; }));
    desktop->key("Tab");
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return isBluish(desktop->pixel(closeX - buttonWidth / 2 + 2, closeY)); }));
    desktop->key("Return");
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return windowsOfType("DIALOG").empty(); }));
    application->program().signal(SIGTERM);
    EXPECT_TRUE(application->program().waitForExit(20s));
    EXPECT_FALSE(std::filesystem::exists(opened)) << "Return chose \"Support\"";
}

TEST_P(PopupOnTheDesktopTest, TheCrashAlertComesBackAtOnceWhenMinimisedAndNoXErrorIsPrinted) {
    corvantis::testing::TemporaryFolder folder;
    ASSERT_NO_FATAL_FAILURE(startWithTheCrashAlert(folder.path()));
    if (IsSkipped()) return;
    const ShownWindow alert = windowsOfType("DIALOG").front();
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->focusedWindow() == alert.id; })) << output();
    // A window manager handles a client's requests in order: the move after the minimise shows
    // once the minimise has been dealt with, and only on an alert shown again.
    const std::string id = std::to_string(alert.id);
    ASSERT_TRUE(desktop->xdotool({"windowminimize", id}));
    ASSERT_TRUE(desktop->xdotool({"windowmove", id, "40", "40"}));
    const auto shownMoved = [&] {
        const auto dialogs = windowsOfType("DIALOG");
        return dialogs.size() == 1 && dialogs.front().area.x != alert.area.x;
    };
    ASSERT_TRUE(VirtualDesktop::waitUntil(shownMoved, 1s)) << "the minimised alert stays hidden";
    // Still the one to answer: it has the keys again.
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return desktop->focusedWindow() == alert.id; }));
    const auto [closeX, closeY] = buttonOf(windowsOfType("DIALOG").front().area, 1);
    desktop->click(closeX, closeY);
    EXPECT_TRUE(VirtualDesktop::waitUntil([&] { return windowsOfType("DIALOG").empty(); }));
    EXPECT_EQ(output().find("X error"), std::string::npos) << output();
}

TEST_P(PopupOnTheDesktopTest, OnADesktopWithAKeyringTheSignInKeepsBothPasswordsThereAndInNoFileOfTheApplication) {
    if (const auto missing = KeyringSession::missingProgram(); !missing.empty())
        GTEST_SKIP() << missing << " is not installed (scripts/setup installs it)";
    corvantis::testing::TemporaryFolder sessionFolder;
    const KeyringSession keyring(sessionFolder.path());
    ASSERT_EQ(keyring.problem(), "");
    ASSERT_NO_FATAL_FAILURE(start("", {"DBUS_SESSION_BUS_ADDRESS=" + keyring.busAddress()}));
    if (IsSkipped()) return;
    typeCredentials("demo-password");
    desktop->key("Return");

    const corvantis::testing::ScopedEnvironment bus("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress());
    const auto lookUp = [](const std::string& key) {
        return corvantis::testing::ChildProcess::run({"secret-tool", "lookup", "service", "Corvantis", "account", key}).output;
    };
    ASSERT_TRUE(VirtualDesktop::waitUntil([&] { return lookUp("com.corvantis.password") == "vpn-demo-secret"; }, 20s))
        << output();
    EXPECT_EQ(lookUp("com.corvantis.accountPassword"), "demo-password");
    // Settings, keychain file, logs and the helper's files alike.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(application->folder())) {
        if (!entry.is_regular_file()) continue;
        const auto content = platform::foundation::FileSystem::readFile(entry.path());
        if (!content) continue;
        for (const std::string secret : {"demo-password", "vpn-demo-secret"}) {
            EXPECT_EQ(content.value().find(secret), std::string::npos) << entry.path();
            EXPECT_EQ(content.value().find(platform::foundation::Base64::encode(secret)), std::string::npos) << entry.path();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, PopupOnTheDesktopTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "UnderOpenbox" : "WithoutWindowManager"; });

}  // namespace
