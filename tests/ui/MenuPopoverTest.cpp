/*
 * Tests menus and popovers. A Menu pops up through a handler set with Menu::setPopUpHandler, which
 * picks an item, and the picked item sends its action to its target. A MenuView is driven by key
 * presses and pointer hover through Person. A Popover places its controller's view in a window of
 * its own beside a rectangle of a shown view, with its arrow tip touching that rectangle.
 */
#include "Person.hpp"
#include "UiTestCase.hpp"

#include "platform/ui/FunctionKey.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Menu.hpp"
#include "platform/ui/MenuView.hpp"
#include "platform/ui/Popover.hpp"
#include "platform/ui/PopoverBubbleView.hpp"
#include "platform/ui/ViewController.hpp"

#include <gtest/gtest.h>

using corvantis::testing::Person;
using corvantis::testing::shownWindow;
using platform::ui::ImageView;
using platform::ui::Menu;
namespace FunctionKey = platform::ui::FunctionKey;
using platform::ui::MenuItem;
using platform::ui::MenuView;
using platform::ui::Object;
using platform::ui::Point;
using platform::ui::Popover;
using platform::ui::PopoverBehavior;
using platform::ui::Rect;
using platform::ui::RectEdge;
using platform::ui::Responder;
using platform::ui::Size;
using platform::ui::View;
using platform::ui::ViewController;

namespace {

class MenuPopoverTest : public corvantis::testing::UiTestCase {};

TEST_F(MenuPopoverTest, TheMenuHandlerChoosesAndTheItemSendsItsAction) {
    auto controller = std::make_shared<Responder>();
    std::vector<Object*> senders;
    controller->setActionHandler("quitMenuItemClick:", [&](Object* sender) { senders.push_back(sender); });
    Menu menu;
    auto quit = menu.addItem("Quit", "quitMenuItemClick:", "");
    quit->setTarget(controller);

    // No pop-up handler is set yet, so nothing can pick an item and popUp returns false.
    EXPECT_FALSE(menu.popUp(nullptr, Point{1340, 878}, nullptr));  // nobody to choose

    std::vector<Point> shownAt;
    // The handler is set on Menu itself and gets the menu, the location and the positioning item;
    // the item it returns is the choice.
    Menu::setPopUpHandler([&](const Menu::PopUp& popUp) {
        shownAt.push_back(popUp.location);
        EXPECT_EQ(popUp.positioningItem, nullptr);
        // Picks the first item, which is the only one, "Quit".
        return popUp.menu.items().front();
    });
    EXPECT_TRUE(menu.popUp(nullptr, Point{1340, 878}, nullptr));
    // The sender is the item itself, handed to the target's handler for the item's action.
    EXPECT_EQ(senders, (std::vector<Object*>{quit.get()}));
    EXPECT_EQ(shownAt, (std::vector<Point>{{1340, 878}}));

    // Dismissed, or answered with an item of another menu: nothing is sent.
    Menu::setPopUpHandler([](const Menu::PopUp&) { return std::shared_ptr<MenuItem>(); });
    EXPECT_FALSE(menu.popUp(nullptr, {}, nullptr));
    auto stranger = std::make_shared<MenuItem>("Quit", "quitMenuItemClick:", "q");
    Menu::setPopUpHandler([&](const Menu::PopUp&) { return stranger; });
    // An item with the same title and action that is not in this menu sends nothing either.
    EXPECT_FALSE(menu.popUp(nullptr, {}, nullptr));
    EXPECT_EQ(senders.size(), 1u);
}

// Up and Down move the one highlight the pointer moves too, round the rows; Return, Enter and
// space choose the highlighted row, and nothing while none is.
TEST_F(MenuPopoverTest, TheMenusKeysMoveThePointersHighlightAndChooseTheHighlightedRow) {
    Menu menu;
    for (const char* title : {"Settings", "About", "Quit"}) menu.addItem(title, "", "");
    std::vector<int> chosen;
    auto view = std::make_shared<MenuView>(menu, [&](int index) { chosen.push_back(index); });
    auto window = shownWindow(Rect(0, 0, 200, 100));
    window->setContentView(view);
    window->makeKey();
    ASSERT_TRUE(window->makeFirstResponder(view));
    Person::press("\r");
    // No row is highlighted yet, so Return chooses nothing.
    EXPECT_TRUE(chosen.empty());

    std::vector<int> highlights;
    for (const auto key :
         {FunctionKey::downArrow, FunctionKey::downArrow, FunctionKey::upArrow, FunctionKey::upArrow, FunctionKey::upArrow}) {
        Person::press(std::string(key));
        highlights.push_back(view->highlightedRow());
    }
    // The first Down highlights row 0 and the second row 1. The first Up goes back to 0, the next
    // goes round to 2, the last row, and the third to 1.
    EXPECT_EQ(highlights, (std::vector<int>{0, 1, 0, 2, 1}));
    // Chooses row 1.
    Person::press("\r");
    // Hovering the third row moves the same highlight to 2.
    Person::hover(*view->subviews()[2]);
    EXPECT_EQ(view->highlightedRow(), 2);
    Person::press(" ");
    Person::press(FunctionKey::downArrow.data());
    // "\x03" is the Enter key's character. Down has wrapped from row 2 to 0, so it chooses row 0.
    Person::press("\x03");
    EXPECT_EQ(chosen, (std::vector<int>{1, 2, 0}));
}

// Records each view lifecycle call in order, so the test can see that each happens once.
class HintController : public ViewController {
public:
    std::vector<std::string> journal;
    void viewDidLoad() override { journal.push_back("loaded"); }
    void viewWillAppear() override { journal.push_back("will appear"); }
    void viewDidAppear() override { journal.push_back("did appear"); }
};

TEST_F(MenuPopoverTest, APopoverShowsItsControllersViewBesideTheRectangle) {
    auto window = shownWindow(Rect(100, 100, 360, 400));
    auto icon = std::make_shared<ImageView>(Rect(200, 100, 16, 16));
    window->contentView()->addSubview(icon);
    auto controller = std::make_shared<HintController>();
    Popover popover;
    popover.setBehavior(PopoverBehavior::applicationDefined);
    popover.setContentViewController(controller);
    popover.setContentSize(Size{250, 59});

    popover.show(icon->bounds(), *icon, RectEdge::minY);
    ASSERT_TRUE(popover.isShown());
    // Centred under the icon, which lies at (300, 200) on the screen: the bubble's arrow stands
    // on its top edge, its tip at the icon's lower edge.
    const auto onScreen = [&] {
        const auto view = controller->view();
        return popover.window()->convertToScreen(view->convert(view->bounds(), nullptr));
    };
    const auto tip = [&] {
        const auto bubble = popover.bubble();
        const auto at = bubble->convert(bubble->arrowTip(), nullptr);
        return platform::ui::Point{popover.window()->frame().minX() + at.x, popover.window()->frame().minY() + at.y};
    };
    // The icon's centre is at x 308, and the 250-wide content is centred on it (308 - 125 = 183).
    // It hangs below an 8-point arrow, so its top is at 200 - 8 = 192 and its bottom at 133.
    EXPECT_EQ(onScreen(), Rect(308 - 125, 200 - 8 - 59, 250, 59));
    // The window also holds the arrow, so it is 8 taller than the content.
    EXPECT_EQ(popover.window()->frame(), Rect(308 - 125, 200 - 8 - 59, 250, 59 + 8));
    EXPECT_EQ(tip(), (platform::ui::Point{308, 200}));
    EXPECT_EQ(controller->view()->window(), popover.window().get());
    EXPECT_EQ(controller->view()->frame().size, (Size{250, 59}));
    popover.show(icon->bounds(), *icon, RectEdge::maxX);  // moves, appears no second time
    // On the maxX edge the arrow points left at the icon's right side, x 316, at its centre height
    // 208 (200 + 8). The content starts 8 beyond that and is centred on 208, half of 59 being
    // 29.5.
    EXPECT_EQ(onScreen(), Rect(316 + 8, 208 - 29.5, 250, 59));
    EXPECT_EQ(tip(), (platform::ui::Point{316, 208}));
    // The second show only moved the window, so each lifecycle call appears once.
    EXPECT_EQ(controller->journal, (std::vector<std::string>{"loaded", "will appear", "did appear"}));

    popover.close();
    EXPECT_FALSE(popover.isShown());
    EXPECT_FALSE(popover.window()->isVisible());

    // A view in no window has nowhere to show it.
    auto loose = std::make_shared<View>(Rect(0, 0, 10, 10));
    // loose has no window, so show does nothing.
    popover.show(loose->bounds(), *loose, RectEdge::minY);
    EXPECT_FALSE(popover.isShown());
}

}  // namespace
