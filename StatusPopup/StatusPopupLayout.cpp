#include "StatusPopup/StatusPopupLayout.hpp"

#include <algorithm>
#include <cmath>

namespace corvantis {

StatusPopupLayout StatusPopupLayout::place(platform::ui::Rect screenRect, platform::ui::Rect statusRect,
                                           platform::ui::Rect panelRect, double arrowHeight) {
    // std::round takes halves away from zero.
    panelRect.origin.x = std::round(statusRect.midX() - panelRect.width() / 2);
    panelRect.origin.y = statusRect.maxY() - panelRect.height();
    // The icon lies one band height above the band.
    const double iconTop = statusRect.maxY() + statusRect.height();
    const bool roomBelow = panelRect.minY() >= screenRect.minY();
    const bool roomAbove = iconTop + panelRect.height() <= screenRect.maxY();
    const bool above = !roomBelow && roomAbove;
    if (above) panelRect.origin.y = iconTop;
    // The margin on the right is the arrow's height.
    const double rightLimit = screenRect.maxX() - arrowHeight;
    if (panelRect.maxX() > rightLimit) panelRect.origin.x -= panelRect.maxX() - rightLimit;
    // Trays also sit at the left of the screen: the same margin keeps the panel on it there.
    const double leftLimit = screenRect.minX() + arrowHeight;
    if (panelRect.minX() < leftLimit) panelRect.origin.x = leftLimit;
    if (!roomBelow && !roomAbove) {
        // An icon halfway up a tray along the left or right edge: the panel goes beside it, on the
        // side with more room, its top edge level with the icon's as far as the screen allows (its
        // top edge first when it is taller than the screen). Its arrow then leans from its top
        // corner towards the icon.
        const bool toTheLeft = statusRect.minX() - screenRect.minX() > screenRect.maxX() - statusRect.maxX();
        panelRect.origin.x = toTheLeft ? statusRect.minX() - panelRect.width() : statusRect.maxX();
        panelRect.origin.y =
            std::min(std::max(iconTop - panelRect.height(), screenRect.minY()), screenRect.maxY() - panelRect.height());
    }
    return {screenRect, statusRect, panelRect, above};
}

double StatusPopupLayout::arrowX(platform::ui::Rect statusRect, platform::ui::Rect panelFrame) {
    return std::round(statusRect.midX()) - panelFrame.minX();
}

platform::ui::Rect StatusPopupLayout::bandBelow(platform::ui::Rect iconRect) {
    return iconRect.offsetBy(0, -iconRect.height());
}

}  // namespace corvantis
