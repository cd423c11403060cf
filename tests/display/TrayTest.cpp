#include "BackgroundProcess.hpp"
#include "XvfbSession.hpp"

#include "platform/dispatch/Timer.hpp"
#include "platform/display/StatusNotifierTray.hpp"
#include "platform/render/ResourceImages.hpp"
#include "platform/ui/Application.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Event.hpp"
#include "platform/ui/Image.hpp"
#include "platform/ui/Menu.hpp"
#include "platform/ui/StatusBar.hpp"
#include "platform/ui/StatusBarWindow.hpp"
#include "platform/ui/StatusItem.hpp"
#include "platform/ui/View.hpp"
#include "support/TemporaryFolder.hpp"
#include "testbed/desktop/PrivateSessionBus.hpp"

#include <X11/Xatom.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <filesystem>
#include <map>

using corvantis::testbed::PrivateSessionBus;
using corvantis::testing::ScopedEnvironment;
using corvantis::testing::TemporaryFolder;
using corvantis::testing::XvfbSession;
using platform::display::StatusNotifierTray;
using platform::display::Tray;
using platform::ui::Application;
using platform::ui::Event;
using platform::ui::Rect;
using UiWindow = platform::ui::Window;

namespace {

// What the application's popup controller does with the item's clicks, reduced to what the tray
// must make possible: a left press on the item opens a window under the item's rectangle, a
// right release pops up the one-item menu `quitTitle`, whose choice counts in `quits`.
class ItemClicks {
public:
    ItemClicks() {
        quitTarget->setActionHandler("quit:", [this](platform::ui::Object*) { ++quits; });
        item = platform::ui::StatusBar::system().statusItem(22);
        auto image = platform::ui::Image::make({22, 22});
        image->fill({0, 0, 22, 22}, platform::ui::Color::sRGB(1, 0, 0, 1), platform::ui::CompositingOperation::copy);
        item->setImage(image);
        popup = std::make_shared<UiWindow>(Rect(0, 0, 200, 100), platform::ui::WindowStyleMask::borderless);
        popup->setContentView(std::make_shared<platform::ui::View>());
        auto& application = Application::shared();
        application.addLocalMonitorForEvents(platform::ui::EventMask::leftMouseDown,
                                             [this](const Event& event) -> std::optional<Event> {
                                                 if (event.window() != item->window()) return event;
                                                 const Rect icon = item->window()->frame();
                                                 popup->setFrame({icon.midX() - 100, icon.minY() - 100, 200, 100});
                                                 popup->orderFront();
                                                 return event;
                                             });
        application.addLocalMonitorForEvents(platform::ui::EventMask::rightMouseUp,
                                             [this](const Event& event) -> std::optional<Event> {
                                                 platform::ui::Menu menu;
                                                 menu.addItem(quitTitle, "quit:", "")->setTarget(quitTarget);
                                                 menuShown = true;
                                                 menu.popUp(nullptr, {0, 0}, nullptr);
                                                 return event;
                                             });
    }

    std::shared_ptr<platform::ui::StatusItem> item;
    std::shared_ptr<UiWindow> popup;
    bool menuShown = false;
    std::string quitTitle = "Quit";
    std::shared_ptr<platform::ui::Responder> quitTarget = std::make_shared<platform::ui::Responder>();
    int quits = 0;
};

// ---- StatusNotifierItem

// The panel's side: owns org.kde.StatusNotifierWatcher and notes who registers.
class TestWatcher {
public:
    explicit TestWatcher(const std::string& address) {
        sd_bus_new(&bus_);
        sd_bus_set_address(bus_, address.c_str());
        sd_bus_set_bus_client(bus_, 1);
        if (sd_bus_start(bus_) < 0) throw std::runtime_error("watcher cannot connect");
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("RegisterStatusNotifierItem", "s", "", registerItem, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_add_object_vtable(bus_, nullptr, "/StatusNotifierWatcher", StatusNotifierTray::watcherName, vtable, this);
        sd_bus_match_signal(bus_, nullptr, nullptr, StatusNotifierTray::objectPath, StatusNotifierTray::interfaceName, "NewIcon",
                            newIcon, this);
        sd_bus_match_signal(bus_, nullptr, nullptr, nullptr, dbusmenu, "LayoutUpdated", layoutUpdated, this);
        own();
    }
    ~TestWatcher() { sd_bus_flush_close_unref(bus_); }

    void own() { sd_bus_request_name(bus_, StatusNotifierTray::watcherName, 0); }
    void disown() { sd_bus_release_name(bus_, StatusNotifierTray::watcherName); }
    void process() {
        while (sd_bus_process(bus_, nullptr) > 0) {
        }
    }

    // Calls `method` on the item without waiting (the item answers on the test's own main queue).
    void call(const std::string& method, int x, int y) {
        sd_bus_call_method_async(bus_, nullptr, registered.c_str(), StatusNotifierTray::objectPath,
                                 StatusNotifierTray::interfaceName, method.c_str(), nullptr, nullptr, "ii", x, y);
    }
    // Asks for a property; `answer` holds the reply once it came.
    void getProperty(const std::string& name, sd_bus_message** answer) {
        sd_bus_call_method_async(bus_, nullptr, registered.c_str(), StatusNotifierTray::objectPath,
                                 "org.freedesktop.DBus.Properties", "Get", gotReply, answer, "ss",
                                 StatusNotifierTray::interfaceName, name.c_str());
    }
    // Calls `method` of the menu at `menuPath` with the arguments `append` writes; `answer` holds
    // the reply once it came.
    void callMenu(const char* method, const std::function<void(sd_bus_message*)>& append, sd_bus_message** answer) {
        sd_bus_message* call = nullptr;
        sd_bus_message_new_method_call(bus_, &call, registered.c_str(), menuPath.c_str(), dbusmenu, method);
        append(call);
        sd_bus_call_async(bus_, nullptr, call, gotReply, answer, 0);
        sd_bus_message_unref(call);
    }

    static constexpr const char* dbusmenu = "com.canonical.dbusmenu";
    std::string registered;
    // Where the item serves its menu, as its `Menu` property says.
    std::string menuPath;
    int registrations = 0;
    int newIcons = 0;
    // The revision the menu's last LayoutUpdated announced.
    std::uint32_t announcedRevision = 0;

private:
    static int registerItem(sd_bus_message* message, void* userdata, sd_bus_error*) {
        auto& watcher = *static_cast<TestWatcher*>(userdata);
        const char* name = nullptr;
        sd_bus_message_read(message, "s", &name);
        watcher.registered = name;
        ++watcher.registrations;
        return sd_bus_reply_method_return(message, "");
    }
    static int newIcon(sd_bus_message*, void* userdata, sd_bus_error*) {
        ++static_cast<TestWatcher*>(userdata)->newIcons;
        return 0;
    }
    static int layoutUpdated(sd_bus_message* message, void* userdata, sd_bus_error*) {
        sd_bus_message_read(message, "u", &static_cast<TestWatcher*>(userdata)->announcedRevision);
        return 0;
    }
    static int gotReply(sd_bus_message* reply, void* userdata, sd_bus_error*) {
        *static_cast<sd_bus_message**>(userdata) = sd_bus_message_ref(reply);
        return 0;
    }

    sd_bus* bus_ = nullptr;
};

class StatusNotifierTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto reason = XvfbSession::unavailableReason()) GTEST_SKIP() << *reason;
        if (!corvantis::testing::programExists("dbus-daemon"))
            GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
        bus = std::make_unique<PrivateSessionBus>(busFolder.path());
        if (bus->address().empty()) throw std::runtime_error("dbus-daemon did not start: " + bus->output());
        busVariable = std::make_unique<ScopedEnvironment>("DBUS_SESSION_BUS_ADDRESS", bus->address());
        trayVariable = std::make_unique<ScopedEnvironment>("CORVANTIS_TRAY", std::nullopt);
        watcher = std::make_unique<TestWatcher>(bus->address());
        session = std::make_unique<XvfbSession>();
        clicks = std::make_unique<ItemClicks>();
    }
    void TearDown() override {
        clicks.reset();
        session.reset();
    }

    bool pumpUntil(const std::function<bool()>& done) {
        return session->pumpUntil([&] {
            watcher->process();
            return done();
        });
    }

    // A property that is a text (of D-Bus `type`: "s", or "o" for an object path).
    std::string stringProperty(const std::string& name, const char* type = "s") {
        sd_bus_message* answer = nullptr;
        watcher->getProperty(name, &answer);
        if (!pumpUntil([&] { return answer != nullptr; })) return {};
        const char* value = nullptr;
        sd_bus_message_enter_container(answer, 'v', type);
        sd_bus_message_read(answer, type, &value);
        std::string text = value != nullptr ? value : "";
        sd_bus_message_unref(answer);
        return text;
    }

    TemporaryFolder busFolder;
    std::unique_ptr<PrivateSessionBus> bus;
    std::unique_ptr<ScopedEnvironment> busVariable;
    std::unique_ptr<ScopedEnvironment> trayVariable;
    std::unique_ptr<TestWatcher> watcher;
    std::unique_ptr<XvfbSession> session;
    std::unique_ptr<ItemClicks> clicks;
};

TEST_F(StatusNotifierTest, RegistersServesItsIconAndTurnsActivationIntoClicks) {
    ASSERT_EQ(session->server().tray()->kind(), Tray::Kind::statusNotifierItem);
    ASSERT_TRUE(pumpUntil([&] { return watcher->registrations == 1; }));
    EXPECT_EQ(watcher->registered.rfind("org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-", 0), 0u);
    EXPECT_EQ(stringProperty("Id"), "corvantis-vpn");
    EXPECT_EQ(stringProperty("Status"), "Active");
    // The host draws the item: no X window of ours stands for it.
    EXPECT_EQ(session->server().nativeWindow(*clicks->item->window()), nullptr);

    // The icon as a pixmap: 22 × 22, opaque red, ARGB in network order.
    sd_bus_message* answer = nullptr;
    watcher->getProperty("IconPixmap", &answer);
    ASSERT_TRUE(pumpUntil([&] { return answer != nullptr; }));
    int width = 0;
    int height = 0;
    const void* bytes = nullptr;
    std::size_t size = 0;
    sd_bus_message_enter_container(answer, 'v', "a(iiay)");
    sd_bus_message_enter_container(answer, 'a', "(iiay)");
    sd_bus_message_enter_container(answer, 'r', "iiay");
    sd_bus_message_read(answer, "ii", &width, &height);
    sd_bus_message_read_array(answer, 'y', &bytes, &size);
    EXPECT_EQ(width, 22);
    EXPECT_EQ(height, 22);
    ASSERT_EQ(size, 22u * 22u * 4u);
    const auto* argb = static_cast<const std::uint8_t*>(bytes);
    EXPECT_EQ((std::vector<int>{argb[0], argb[1], argb[2], argb[3]}), (std::vector<int>{255, 255, 0, 0}));
    sd_bus_message_unref(answer);

    // A new image says NewIcon.
    const int iconsBefore = watcher->newIcons;
    clicks->item->setImage(platform::ui::Image::make({22, 22}));
    EXPECT_TRUE(pumpUntil([&] { return watcher->newIcons == iconsBefore + 1; }));

    // Activate at (600, 11) on a top panel: the popup opens under the item, centred on x 600.
    watcher->call("Activate", 600, 11);
    ASSERT_TRUE(pumpUntil([&] { return clicks->popup->isVisible(); }));
    EXPECT_EQ(clicks->item->window()->frame().midX(), 600);
    EXPECT_EQ(clicks->popup->frame().midX(), 600);
    EXPECT_EQ(clicks->popup->frame().maxY(), clicks->item->window()->frame().minY());

    // ContextMenu pops up "Quit"; Escape dismisses it.
    std::vector<std::string> titles;
    const auto dismiss =
        platform::dispatch::Timer::scheduledTimer(std::chrono::milliseconds(50), true, [&](platform::dispatch::Timer& timer) {
            for (const auto& window : Application::shared().windows()) {
                if (window->level() != platform::ui::WindowLevel::popUpMenu) continue;
                for (const auto& view : window->contentView()->subviews()) {
                    if (const auto row = std::dynamic_pointer_cast<platform::ui::Button>(view)) titles.push_back(row->title());
                }
                timer.invalidate();
                window->cancelOperation(nullptr);
            }
        });
    watcher->call("ContextMenu", 600, 11);
    EXPECT_TRUE(pumpUntil([&] { return clicks->menuShown && !dismiss->isValid(); }));
    EXPECT_EQ(titles, std::vector<std::string>{"Quit"});
    dismiss->invalidate();

    // A watcher that starts again hears from the item again.
    watcher->disown();
    watcher->process();
    watcher->own();
    EXPECT_TRUE(pumpUntil([&] { return watcher->registrations == 2; }));
}

TEST_F(StatusNotifierTest, OnceRegisteredTheItemStandsAtTheEndOfTheHostsPanelAndNamesItsIconForHostsThatLookItUp) {
    // The desktop's panel is 24 px at the bottom: the work area leaves it out, as a window manager says.
    auto& connection = session->server().connection();
    const long area[4] = {0, 0, 1280, 800 - 24};
    XChangeProperty(connection.display(), connection.root(), connection.atom("_NET_WORKAREA"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(area), 4);
    XSync(connection.display(), False);
    platform::render::ResourceImages::install(1);
    clicks->item->setImage(platform::ui::Image::named("StatusBarIconInactive"));
    EXPECT_FALSE(clicks->item->isPlaced()) << "no host has shown the item yet";

    // The host registers the item; before anyone clicks it, it stands at the panel's right end.
    ASSERT_TRUE(pumpUntil([&] { return watcher->registrations == 1 && clicks->item->isPlaced(); }));
    const Rect placed = clicks->item->window()->frame();
    EXPECT_EQ(placed.maxY(), 24) << "the item spans the panel at the bottom of the screen";
    EXPECT_GT(placed.midX(), 1280 - 22);
    EXPECT_LE(placed.maxX(), 1280 + 11);

    // Its icon by name, from the application's images, for hosts that draw it themselves.
    EXPECT_EQ(stringProperty("IconName"), "StatusBarIconInactive");
    const std::filesystem::path folder = stringProperty("IconThemePath");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / "StatusBarIconInactive.svg")) << folder;
}

// A node of a dbusmenu layout, its properties all texts.
struct MenuNode {
    int id = -1;
    std::map<std::string, std::string> properties;
    std::vector<MenuNode> children;
};

std::map<std::string, std::string> readMenuProperties(sd_bus_message* message) {
    std::map<std::string, std::string> properties;
    sd_bus_message_enter_container(message, 'a', "{sv}");
    const char* name = nullptr;
    const char* value = nullptr;
    while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
        sd_bus_message_read(message, "s", &name);
        sd_bus_message_read(message, "v", "s", &value);
        properties[name] = value;
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    return properties;
}

MenuNode readMenuNode(sd_bus_message* message) {
    MenuNode node;
    sd_bus_message_enter_container(message, 'r', "ia{sv}av");
    sd_bus_message_read(message, "i", &node.id);
    node.properties = readMenuProperties(message);
    sd_bus_message_enter_container(message, 'a', "v");
    while (sd_bus_message_enter_container(message, 'v', "(ia{sv}av)") > 0) {
        node.children.push_back(readMenuNode(message));
        sd_bus_message_exit_container(message);
    }
    sd_bus_message_exit_container(message);
    sd_bus_message_exit_container(message);
    return node;
}

TEST_F(StatusNotifierTest, ServesTheMenuItsItemPopsUpAsDbusmenuWhereAClickedEventChoosesTheItem) {
    ASSERT_TRUE(pumpUntil([&] { return watcher->registrations == 1; }));
    watcher->menuPath = stringProperty("Menu", "o");
    ASSERT_FALSE(watcher->menuPath.empty()) << "the item names no menu";
    const auto answer = [&](const char* method, const std::function<void(sd_bus_message*)>& append) {
        sd_bus_message* reply = nullptr;
        watcher->callMenu(method, append, &reply);
        EXPECT_TRUE(pumpUntil([&] { return reply != nullptr; })) << method;
        EXPECT_FALSE(sd_bus_message_is_method_error(reply, nullptr)) << method;
        return std::unique_ptr<sd_bus_message, decltype(&sd_bus_message_unref)>(reply, sd_bus_message_unref);
    };
    const auto layout = [&](std::uint32_t& revision) {
        const auto reply = answer("GetLayout", [](sd_bus_message* call) { sd_bus_message_append(call, "iias", 0, -1, 0); });
        sd_bus_message_read(reply.get(), "u", &revision);
        return readMenuNode(reply.get());
    };

    // The root holds the menu the item pops up for a right click: one item, "Quit".
    std::uint32_t revision = 0;
    const MenuNode root = layout(revision);
    EXPECT_EQ(root.id, 0);
    EXPECT_EQ(root.properties, (std::map<std::string, std::string>{{"children-display", "submenu"}}));
    ASSERT_EQ(root.children.size(), 1u);
    EXPECT_EQ(root.children[0].id, 1);
    EXPECT_EQ(root.children[0].properties, (std::map<std::string, std::string>{{"label", "Quit"}}));
    {
        const auto reply = answer("GetProperty", [](sd_bus_message* call) { sd_bus_message_append(call, "is", 1, "label"); });
        const char* label = nullptr;
        sd_bus_message_read(reply.get(), "v", "s", &label);
        EXPECT_STREQ(label, "Quit");
    }
    {
        const auto reply = answer("GetGroupProperties", [](sd_bus_message* call) { sd_bus_message_append(call, "aias", 0, 0); });
        std::vector<int> ids;
        sd_bus_message_enter_container(reply.get(), 'a', "(ia{sv})");
        while (sd_bus_message_enter_container(reply.get(), 'r', "ia{sv}") > 0) {
            int id = -1;
            sd_bus_message_read(reply.get(), "i", &id);
            ids.push_back(id);
            readMenuProperties(reply.get());
            sd_bus_message_exit_container(reply.get());
        }
        EXPECT_EQ(ids, (std::vector<int>{0, 1})) << "no ids asks for every item";
    }

    // "clicked" on the item chooses it, as choosing it in the popped-up menu does; alone or in
    // a group, where an item the menu lacks is named back.
    answer("Event", [](sd_bus_message* call) { sd_bus_message_append(call, "isvu", 1, "clicked", "i", 0, 0u); });
    EXPECT_TRUE(pumpUntil([&] { return clicks->quits == 1; }));
    {
        const auto reply = answer("EventGroup", [](sd_bus_message* call) {
            sd_bus_message_append(call, "a(isvu)", 2, 1, "clicked", "i", 0, 0u, 7, "clicked", "i", 0, 0u);
        });
        const void* unknown = nullptr;
        std::size_t size = 0;
        sd_bus_message_read_array(reply.get(), 'i', &unknown, &size);
        ASSERT_EQ(size, sizeof(std::int32_t));
        EXPECT_EQ(*static_cast<const std::int32_t*>(unknown), 7);
    }
    EXPECT_TRUE(pumpUntil([&] { return clicks->quits == 2; }));

    // The application's menu changed: shown next, it needs the new layout, which hosts hear of.
    clicks->quitTitle = "Quit_Now";
    const auto aboutToShow = [&] {
        const auto reply = answer("AboutToShow", [](sd_bus_message* call) { sd_bus_message_append(call, "i", 0); });
        int needUpdate = 0;
        sd_bus_message_read(reply.get(), "b", &needUpdate);
        return needUpdate != 0;
    };
    EXPECT_TRUE(aboutToShow());
    EXPECT_TRUE(pumpUntil([&] { return watcher->announcedRevision == revision + 1; }));
    std::uint32_t newRevision = 0;
    const MenuNode changed = layout(newRevision);
    EXPECT_EQ(newRevision, revision + 1);
    ASSERT_EQ(changed.children.size(), 1u);
    EXPECT_EQ(changed.children[0].properties.at("label"), "Quit__Now") << "an underscore of the title is no access key";
    EXPECT_FALSE(aboutToShow());
    EXPECT_EQ(clicks->quits, 2);
}

}  // namespace

namespace {

// ---- XEmbed

// The least a system tray does: owns the screen's tray selection, and docks what asks by
// reparenting it into its own window (at the top-left of the screen here) and mapping it.
class TestTrayManager {
public:
    static constexpr int left = 100;

    // `argbVisual`: the tray asks for its icons in a 32-bit visual with alpha, as panels that blend
    // their icons do.
    TestTrayManager(const std::string& displayName, unsigned long colour, bool argbVisual = false)
        : display_(XOpenDisplay(displayName.c_str())) {
        const ::Window root = DefaultRootWindow(display_);
        XSetWindowAttributes attributes{};
        attributes.override_redirect = True;
        attributes.background_pixel = colour;
        panel_ = XCreateWindow(display_, root, left, 0, 200, 24, 0, CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel, &attributes);
        XVisualInfo visual{};
        if (argbVisual && XMatchVisualInfo(display_, DefaultScreen(display_), 32, TrueColor, &visual) != 0) {
            const auto id = static_cast<unsigned long>(visual.visualid);
            XChangeProperty(display_, panel_, XInternAtom(display_, "_NET_SYSTEM_TRAY_VISUAL", False), XA_VISUALID, 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
        }
        XMapWindow(display_, panel_);
        const Atom selection = XInternAtom(display_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(display_, selection, panel_, CurrentTime);
        // And says so to the root window, for icons waiting for a tray.
        XEvent announcement{};
        announcement.xclient.type = ClientMessage;
        announcement.xclient.window = root;
        announcement.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        announcement.xclient.format = 32;
        announcement.xclient.data.l[0] = CurrentTime;
        announcement.xclient.data.l[1] = static_cast<long>(selection);
        announcement.xclient.data.l[2] = static_cast<long>(panel_);
        XSendEvent(display_, root, False, StructureNotifyMask, &announcement);
        XSync(display_, False);
    }
    ~TestTrayManager() { XCloseDisplay(display_); }

    void process() {
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            if (event.type == ClientMessage &&
                event.xclient.message_type == XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False) &&
                event.xclient.data.l[1] == 0) {
                const auto icon = static_cast<::Window>(event.xclient.data.l[2]);
                // As trays do, so that an icon outlives the tray: the server hands it back to
                // the root window, shown, when the tray ends.
                XAddToSaveSet(display_, icon);
                XReparentWindow(display_, icon, panel_, 10 + 24 * docked, 1);
                XResizeWindow(display_, icon, 22, 22);
                XMapWindow(display_, icon);
                ++docked;
            }
        }
        XSync(display_, False);
    }

    int docked = 0;

private:
    Display* display_;
    ::Window panel_;
};

// A tray manager of `background` on a virtual screen: the manager needs the server before the
// application starts, and must leave before it ends.
struct TrayScene {
    template <typename... Options>
    explicit TrayScene(Options... options) {
        session.emplace(
            [this, options...](const std::string& displayName) { manager = std::make_unique<TestTrayManager>(displayName, options...); });
    }
    ~TrayScene() { manager.reset(); }
    std::unique_ptr<TestTrayManager> manager;
    std::optional<XvfbSession> session;
};

// On a dark panel and on a light one.
class XEmbedTrayTest : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(XEmbedTrayTest, TheIconIsEmbeddedOnThePanelsOwnBackgroundAClickOnItOpensThePopupUnderItAndATrayThatEndsLeavesNoIcon) {
    if (const auto reason = XvfbSession::unavailableReason()) GTEST_SKIP() << *reason;
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnvironment automatic("CORVANTIS_TRAY", std::nullopt);
    TrayScene scene(GetParam());
    auto& session = *scene.session;
    auto& manager = scene.manager;
    ASSERT_EQ(session.server().tray()->kind(), Tray::Kind::xembed);
    ItemClicks clicks;
    ASSERT_TRUE(session.pumpUntil([&] {
        manager->process();
        return manager->docked == 1 && clicks.item->window()->frame().minX() == TestTrayManager::left + 10;
    }));
    // The item's frame is where the tray put it: 11 px from the left of the panel, 1 px down.
    EXPECT_EQ(clicks.item->window()->frame(), Rect(TestTrayManager::left + 10, 800 - 23, 22, 22));
    // A round icon: the panel shows around it, not a tile of the icon's own.
    auto image = platform::ui::Image::make({22, 22});
    image->fill({6, 6, 10, 10}, platform::ui::Color::sRGB(1, 0, 0, 1), platform::ui::CompositingOperation::copy);
    clicks.item->setImage(image);
    session.settle();
    EXPECT_EQ(session.pixelAt(TestTrayManager::left + 21, 12), 0xFF0000u);
    EXPECT_EQ(session.pixelAt(TestTrayManager::left + 12, 3), GetParam()) << "the icon's corner";
    EXPECT_EQ(session.pixelAt(TestTrayManager::left + 30, 20), GetParam()) << "the icon's corner";

    session.clickAt(TestTrayManager::left + 21, 12);
    ASSERT_TRUE(session.pumpUntil([&] {
        manager->process();
        return clicks.popup->isVisible();
    }));
    EXPECT_EQ(clicks.popup->frame().midX(), TestTrayManager::left + 21);
    EXPECT_EQ(clicks.popup->frame().maxY(), 800 - 23);

    // The tray ends: the icon it gives back to the root window is not left on the desktop.
    const ::Window icon = session.server().nativeWindow(*clicks.item->window())->id();
    manager.reset();
    Display* display = session.server().connection().display();
    const auto onTheRootHidden = [&] {
        ::Window root = None;
        ::Window parent = None;
        ::Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, icon, &root, &parent, &children, &count) == 0) return false;
        if (children != nullptr) XFree(children);
        XWindowAttributes attributes{};
        return parent == root && XGetWindowAttributes(display, icon, &attributes) != 0 && attributes.map_state == IsUnmapped;
    };
    EXPECT_TRUE(session.pumpUntil(onTheRootHidden));
}

TEST(XEmbedTrayVisualTest, WhereTheTrayOffersAVisualWithAlphaTheIconIsMadeInItAndDrawn) {
    if (const auto reason = XvfbSession::unavailableReason()) GTEST_SKIP() << *reason;
    ScopedEnvironment noBus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    ScopedEnvironment automatic("CORVANTIS_TRAY", std::nullopt);
    TrayScene scene(0x202020u, true);
    auto& session = *scene.session;
    ItemClicks clicks;
    ASSERT_TRUE(session.pumpUntil([&] {
        scene.manager->process();
        return scene.manager->docked == 1 && clicks.item->window()->frame().minX() == TestTrayManager::left + 10;
    }));
    auto image = platform::ui::Image::make({22, 22});
    image->fill({6, 6, 10, 10}, platform::ui::Color::sRGB(1, 0, 0, 1), platform::ui::CompositingOperation::copy);
    clicks.item->setImage(image);
    session.settle();
    auto& connection = session.server().connection();
    const auto* icon = session.server().nativeWindow(*clicks.item->window());
    ASSERT_NE(icon, nullptr);
    XWindowAttributes attributes{};
    ASSERT_NE(XGetWindowAttributes(connection.display(), icon->id(), &attributes), 0);
    EXPECT_EQ(attributes.depth, 32) << "the tray's visual was not used";
    EXPECT_EQ(session.pixelAt(TestTrayManager::left + 21, 12), 0xFF0000u);
}

INSTANTIATE_TEST_SUITE_P(DarkAndLightPanels, XEmbedTrayTest, ::testing::Values(0x202020u, 0xDCDAD5u));

// ---- Trays that come and go

TEST(TrayChooserTest, TheStripMovesIntoTheBestTrayThatStartsLaterAndComesBackOnceTheTraysAreGoneForGood) {
    if (const auto reason = XvfbSession::unavailableReason()) GTEST_SKIP() << *reason;
    if (!corvantis::testing::programExists("dbus-daemon"))
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup installs it)";
    TemporaryFolder busFolder;
    const PrivateSessionBus bus(busFolder.path());
    ASSERT_NE(bus.address(), "") << bus.output();
    ScopedEnvironment busVariable("DBUS_SESSION_BUS_ADDRESS", bus.address());
    ScopedEnvironment automatic("CORVANTIS_TRAY", std::nullopt);
    XvfbSession session;
    ItemClicks clicks;
    // Made later; gone before the server.
    std::unique_ptr<TestTrayManager> manager;
    const auto kind = [&] { return session.server().tray()->kind(); };
    const auto inTheStrip = [&] {
        const auto* window = session.server().nativeWindow(*clicks.item->window());
        return kind() == Tray::Kind::strip && window != nullptr && window->isMapped() &&
               clicks.item->window()->frame() == Rect(XvfbSession::width - 22, XvfbSession::height - 22, 22, 22);
    };
    ASSERT_TRUE(session.pumpUntil(inTheStrip));

    // A tray manager starts: the item leaves the strip for its tray.
    manager = std::make_unique<TestTrayManager>(session.displayName(), 0x202020u);
    ASSERT_TRUE(session.pumpUntil([&] {
        manager->process();
        return manager->docked == 1 && clicks.item->window()->frame().minX() == TestTrayManager::left + 10;
    }));
    EXPECT_EQ(kind(), Tray::Kind::xembed);
    // A StatusNotifierWatcher starts: the item goes to it, the better, and leaves the XEmbed tray.
    TestWatcher watcher(bus.address());
    ASSERT_TRUE(session.pumpUntil([&] {
        watcher.process();
        return watcher.registrations == 1;
    }));
    EXPECT_EQ(kind(), Tray::Kind::statusNotifierItem);
    EXPECT_EQ(session.server().nativeWindow(*clicks.item->window()), nullptr);

    // Both go, and do not come back: once they had their time to, the item is in the strip again.
    manager.reset();
    watcher.disown();
    watcher.process();
    EXPECT_TRUE(session.pumpUntil(inTheStrip));
}

}  // namespace
