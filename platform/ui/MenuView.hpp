#pragma once

#include "platform/ui/Menu.hpp"
#include "platform/ui/View.hpp"

#include <functional>
#include <memory>

namespace platform::ui {

// What a popped-up menu shows: a white body with a thin border and a soft shadow round it, one
// row per item in the appearance's face and text colour, the highlighted row in the accent colour
// with its title in white. The row under the pointer is highlighted; so is the one Up and Down
// move to, as in a desktop's menus. A row clicked, or the highlighted one on Return, Enter or
// space, reports its item's index; other keys (Escape) go on to the window.
class MenuView final : public View {
public:
    static constexpr double rowHeight = 22;
    static constexpr double horizontalPadding = 14;
    static constexpr double minimumWidth = 120;
    // Above and below the rows, inside the body.
    static constexpr double verticalPadding = 4;
    // Round the body, where its shadow falls.
    static constexpr double shadowMargin = 8;

    MenuView(const Menu& menu, std::function<void(int index)> chosen);

    // The body: the menu as the person sees it, inside the shadow's margin.
    Rect body() const;
    // The index of the highlighted row, or -1.
    int highlightedRow() const { return highlighted_; }
    // Highlights row `index`; -1 for none.
    void highlightRow(int index);

    bool acceptsFirstResponder() const override { return true; }
    void keyDown(const Event& event) override;
    void draw(GraphicsContext& context, const Rect& dirtyRect) override;

private:
    std::function<void(int index)> chosen_;
    int highlighted_ = -1;
};

}  // namespace platform::ui
