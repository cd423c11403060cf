/*
 * Builds the on-screen form of a menu: a view sized to its widest title, with a button row per
 * item stacked down from the top of a shadowed, rounded body. Each row is tagged with its item's
 * index. A click sends the choose action to the menu view, which reports that tag to the chosen
 * callback, as Return, Enter or space do for the highlighted row. The menu view alone keeps which
 * row is highlighted, and rows change it when the pointer enters or leaves them.
 */
#include "platform/ui/MenuView.hpp"

#include "platform/ui/Appearance.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Event.hpp"
#include "platform/ui/FunctionKey.hpp"
#include "platform/ui/SoftShadow.hpp"
#include "platform/ui/TextMeasurer.hpp"

#include <algorithm>
#include <cmath>

namespace platform::ui {

namespace {
constexpr double cornerRadius = 6;
constexpr double fontSize = 13;
const Selector choose = "chooseMenuItem:";

const Color& borderColor() {
    static const Color grey = Color::sRGB(0, 0, 0, 0.18);
    return grey;
}

// Draws each quarter-circle corner as one cubic curve whose control points lie kappa times the
// radius from its ends. The radius is capped at half the shorter side, so a 10-point-high rect
// takes at most 5.
BezierPath roundedRect(const Rect& rect, double radius) {
    constexpr double kappa = 0.5522847498;
    const double r = std::min({radius, rect.width() / 2, rect.height() / 2});
    const double d = r * kappa;
    BezierPath path;
    path.moveTo({rect.minX() + r, rect.maxY()});
    path.lineTo({rect.maxX() - r, rect.maxY()});
    path.curveTo({rect.maxX(), rect.maxY() - r}, {rect.maxX() - r + d, rect.maxY()}, {rect.maxX(), rect.maxY() - r + d});
    path.lineTo({rect.maxX(), rect.minY() + r});
    path.curveTo({rect.maxX() - r, rect.minY()}, {rect.maxX(), rect.minY() + r - d}, {rect.maxX() - r + d, rect.minY()});
    path.lineTo({rect.minX() + r, rect.minY()});
    path.curveTo({rect.minX(), rect.minY() + r}, {rect.minX() + r - d, rect.minY()}, {rect.minX(), rect.minY() + r - d});
    path.lineTo({rect.minX(), rect.maxY() - r});
    path.curveTo({rect.minX() + r, rect.maxY()}, {rect.minX(), rect.maxY() - r + d}, {rect.minX() + r - d, rect.maxY()});
    path.closePath();
    return path;
}

// One row: its title, highlighted when its menu says so; the pointer over it highlights it.
class MenuRow final : public Button {
public:
    MenuRow(Rect frame, const std::string& title) : Button(frame) {
        setFont(Appearance::current().font(fontSize));
        setTitle(title);
    }

    // This can run again when the row moves between windows; the check keeps it to one tracking
    // area over the row's bounds, active whether or not the window is key.
    void viewDidMoveToWindow() override {
        if (trackingAreas().empty()) {
            addTrackingArea(std::make_shared<TrackingArea>(
                bounds(), TrackingArea::mouseEnteredAndExited | TrackingArea::activeAlways, sharedView()));
        }
    }
    void mouseEntered(const Event&) override {
        if (auto* shown = menu()) shown->highlightRow(tag());
    }
    // Clears only its own highlight, so a row that was entered before this one's exit arrived
    // keeps the new highlight.
    void mouseExited(const Event&) override {
        if (auto* shown = menu(); shown && shown->highlightedRow() == tag()) shown->highlightRow(-1);
    }

    void draw(GraphicsContext& context, const Rect&) override {
        const Appearance& look = Appearance::current();
        const Rect row = bounds();
        const auto* shown = menu();
        const bool highlighted = shown != nullptr && shown->highlightedRow() == tag();
        if (highlighted) context.fill(roundedRect(Rect(4, 1, row.width() - 8, row.height() - 2), 4), look.accentColor);
        const AttributedString title(this->title(),
                                     {font(), highlighted ? Color::white() : look.textColor, std::nullopt, std::nullopt});
        const Size size = title.size();
        context.draw(title, Rect(MenuView::horizontalPadding, row.midY() - size.height / 2, size.width + 1, size.height));
    }

protected:
    // The menu hears which row was clicked.
    void respondToClick() override {
        if (View* shown = superview()) shown->perform(choose, this);
    }

private:
    MenuView* menu() const { return dynamic_cast<MenuView*>(superview()); }
};
}  // namespace

MenuView::MenuView(const Menu& menu, std::function<void(int index)> chosen) : chosen_(std::move(chosen)) {
    const auto& items = menu.items();
    const TextAttributes attributes{Appearance::current().font(fontSize), std::nullopt, std::nullopt, std::nullopt};
    double width = minimumWidth;
    for (const auto& item : items) {
        // Example: a widest title measuring 100.3 gives ceil 101 plus 28 of padding, 129, which is
        // above the 120 minimum.
        width = std::max(width, std::ceil(TextMeasurer::sizeOf(item->title(), attributes).width) + 2 * horizontalPadding);
    }
    const double height = rowHeight * static_cast<double>(items.size()) + 2 * verticalPadding;
    // The frame adds the shadow margin on every side; three items give a body 22 × 3 + 8 = 74
    // points high in a 90-point frame.
    setFrame({0, 0, width + 2 * shadowMargin, height + 2 * shadowMargin});
    setActionHandler(choose, [this](Object* sender) {
        if (const auto* row = dynamic_cast<const Button*>(sender); row && chosen_) chosen_(row->tag());
    });
    const Rect inside = body();
    for (std::size_t index = 0; index < items.size(); ++index) {
        // Rows go downward from the body's top: with that 74-point body at y 8, row 0 spans 56 to
        // 78 and row 2 ends 4 points above the body's bottom.
        const double top = inside.maxY() - verticalPadding - rowHeight * static_cast<double>(index + 1);
        auto row = std::make_shared<MenuRow>(Rect(inside.minX(), top, width, rowHeight), items[index]->title());
        // The tag is what the choose handler reports, so it must match the item's index in the
        // menu.
        row->setTag(static_cast<int>(index));
        addSubview(row);
    }
}

Rect MenuView::body() const {
    const Rect all = bounds();
    return {shadowMargin, shadowMargin, all.width() - 2 * shadowMargin, all.height() - 2 * shadowMargin};
}

void MenuView::highlightRow(int index) {
    if (index == highlighted_) return;
    for (const auto& row : subviews()) {
        if (row->tag() == index || row->tag() == highlighted_) row->setNeedsDisplay(true);
    }
    highlighted_ = index;
}

void MenuView::keyDown(const Event& event) {
    const auto& key = event.characters();
    const int rows = static_cast<int>(subviews().size());
    if ((key == FunctionKey::downArrow || key == FunctionKey::upArrow) && rows > 0) {
        // From no highlight Down takes the first row and Up the last; past either end it wraps.
        const int step = key == FunctionKey::downArrow ? 1 : -1;
        // With three rows and row 0 highlighted, Up gives (0 − 1 + 3) % 3 = 2.
        highlightRow(highlighted_ < 0 ? (step > 0 ? 0 : rows - 1) : (highlighted_ + step + rows) % rows);
    } else if ((key == "\r" || key == "\x03" || key == " ") && highlighted_ >= 0) {
        if (chosen_) chosen_(highlighted_);
    } else {
        View::keyDown(event);
    }
}

void MenuView::draw(GraphicsContext& context, const Rect&) {
    const BezierPath outline = roundedRect(body(), cornerRadius);
    // The shadow is offset 2 points down and given the shadow margin less 2 as its extent.
    paintSoftShadow(context, outline, {0, -2}, shadowMargin - 2, Color::sRGB(0, 0, 0, 0.3));
    context.fill(outline, Color::white());
    // The border sits on the body's edge, half a point either side.
    BezierPath border = outline;
    border.setLineWidth(1);
    context.stroke(border, borderColor());
}

}  // namespace platform::ui
