#pragma once

#include "platform/ui/Menu.hpp"

#include <functional>
#include <memory>

namespace platform::display {

class DisplayServer;

// Pops menus up on the display: a borderless window of pop-up-menu level at the menu's location
// holding the menu's view (`MenuView`), drawn by the renderer like any window. The person picks a
// row with the pointer or with Up, Down and Return, or dismisses the menu with Escape or a click
// elsewhere (the pointer and the keyboard are grabbed while it is open); until then the main
// queue keeps running. Installed as the layer's pop-up handler while it lives.
class MenuPresenter {
public:
    explicit MenuPresenter(DisplayServer& server);
    ~MenuPresenter();
    MenuPresenter(const MenuPresenter&) = delete;
    MenuPresenter& operator=(const MenuPresenter&) = delete;

    std::shared_ptr<ui::MenuItem> popUp(const ui::Menu::PopUp& popUp);
    // Places an open menu again at its icon, wherever that stands now (the screens changed, or
    // the tray moved it).
    void placeOpenMenu();

private:
    DisplayServer& server_;
    // Places the open menu; empty while none is open.
    std::function<void()> openMenuPlacer_;
};

}  // namespace platform::display
