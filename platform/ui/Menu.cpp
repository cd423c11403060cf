/*
 * Menus hold their items and, when popped up, ask one process-wide handler which item was chosen,
 * then send that item's action through the application. popUp finds the chosen item by pointer
 * among this menu's items and hands its index to performActionForItemAtIndex.
 */
#include "platform/ui/Menu.hpp"

#include "platform/ui/Application.hpp"

#include <algorithm>
#include <utility>

namespace platform::ui {

namespace {
// One handler serves every menu and is created on first use.
Menu::PopUpHandler& handler() {
    static Menu::PopUpHandler installed;
    return installed;
}
}  // namespace

Menu::PopUpHandler Menu::setPopUpHandler(PopUpHandler popUpHandler) {
    return std::exchange(handler(), std::move(popUpHandler));
}

std::shared_ptr<MenuItem> Menu::addItem(std::string title, Selector action, std::string keyEquivalent) {
    auto item = std::make_shared<MenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
    items_.push_back(item);
    return item;
}

bool Menu::popUp(std::shared_ptr<MenuItem> positioningItem, Point location, View* view) {
    if (!handler()) return false;
    const auto answer = handler();  // the handler may install another
    const auto chosen = answer(PopUp{*this, std::move(positioningItem), location, view});
    // Only an item of this very menu counts; an item from another menu, or none, sends nothing and
    // answers false.
    const auto position = std::find(items_.begin(), items_.end(), chosen);
    if (!chosen || position == items_.end()) return false;
    performActionForItemAtIndex(static_cast<std::size_t>(position - items_.begin()));
    return true;
}

void Menu::performActionForItemAtIndex(std::size_t index) const {
    if (index >= items_.size()) return;
    // The item is kept: the action may run a loop of its own, in which this menu may change.
    const auto item = items_[index];
    Application::shared().sendAction(item->action(), item->target().get(), item.get());
}

}  // namespace platform::ui
