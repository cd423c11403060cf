// The popup's arithmetic and drawing: placement under the icon, the outline, the pinning formats.

#include "StatusPopup/StatusPopupBackgroundView.hpp"
#include "StatusPopup/StatusPopupContainerView.hpp"
#include "StatusPopup/StatusPopupLayout.hpp"
#include "platform/ui/RecordingGraphicsContext.hpp"

#include <gtest/gtest.h>

#include <cmath>

using corvantis::StatusPopupBackgroundView;
using corvantis::StatusPopupContainerView;
using corvantis::StatusPopupLayout;
using platform::ui::BezierPath;
using platform::ui::Point;
using platform::ui::Rect;

namespace {

using Type = BezierPath::ElementType;

TEST(StatusPopupLayoutTest, ThePanelKeepsTheArrowsHeightFromTheRightEdgeAndTheArrowStillPointsAtTheIcon) {
    const Rect screen{0, 0, 1440, 900};
    // An icon 22 wide whose centre lies 100 points left of the screen's right edge.
    const Rect icon{1440 - 100 - 11, 878, 22, 22};
    // bandBelow moves the icon's rectangle down by its own height, from y 878 to 856, and keeps
    // its x and size.
    const auto band = StatusPopupLayout::bandBelow(icon);
    EXPECT_EQ(band, (Rect{1329, 856, 22, 22}));

    // place takes the screen, the band, the panel size and a margin of 8. Centred on the band's
    // midX 1340 the panel would span 1190 to 1490. The clamp pulls maxX to 1440 − 8 = 1432, which
    // leaves minX at 1132. minY 478 is 878 − 400.
    const auto placed = StatusPopupLayout::place(screen, band, {0, 0, 300, 400}, 8);
    // Centred, the right edge would lie 50 beyond the screen's; the clamp takes 58 more.
    EXPECT_EQ(placed.panelRect, (Rect{1340 - 150 - 58, 478, 300, 400}));
    EXPECT_EQ(placed.panelRect.maxX(), 1432);
    EXPECT_EQ(placed.panelRect.maxY(), 878) << "the top edge touches the icon's bottom edge";
    // arrowX is the band's centre in panel coordinates: 1340 − 1132 = 208. So the arrow still
    // points at the icon after the panel moved.
    EXPECT_EQ(StatusPopupLayout::arrowX(band, placed.panelRect), 1340 - 1132);

    // Far from the edge nothing is clamped.
    EXPECT_EQ(StatusPopupLayout::place(screen, {500, 856, 22, 22}, {0, 0, 300, 400}, 8).panelRect, (Rect{361, 478, 300, 400}));
}

TEST(StatusPopupLayoutTest, UnderATrayAtTheBottomThePanelOpensAboveTheIconOnlyWhenItFitsThere) {
    const Rect icon{1000, 0, 24, 24};
    // An icon at y 0 has its band at y −24, below the screen. place then opens the panel upward
    // and sets arrowPointsDown.
    const auto placed = StatusPopupLayout::place({0, 0, 1440, 900}, StatusPopupLayout::bandBelow(icon), {0, 0, 300, 400}, 8);
    EXPECT_TRUE(placed.arrowPointsDown);
    // 862 is the band's midX 1012 minus half the panel's 300, and minY 24 is the icon's maxY.
    EXPECT_EQ(placed.panelRect, (Rect{862, 24, 300, 400})) << "its bottom edge on the icon's top edge";

    // Taller than the screen: beside the icon, its top edge (with the arrow) on the screen.
    const auto cramped = StatusPopupLayout::place({0, 0, 1440, 300}, StatusPopupLayout::bandBelow(icon), {0, 0, 300, 400}, 8);
    EXPECT_FALSE(cramped.arrowPointsDown);
    // At 300 tall the screen can fit the panel neither above nor below the icon. The panel goes to
    // the icon's left, maxX 1000 on the icon's minX, with its top on the screen's top: 300 − 400 =
    // −100.
    EXPECT_EQ(cramped.panelRect, (Rect{700, -100, 300, 400}));
    // A band that lies on the screen keeps the plain placement below it, arrow up.
    EXPECT_FALSE(StatusPopupLayout::place({0, 0, 1440, 900}, {500, 856, 22, 22}, {0, 0, 300, 400}, 8).arrowPointsDown);

    // An icon at the bottom-left: the panel stays on the screen, its arrow still at the icon.
    const Rect leftIcon{4, 0, 24, 24};
    const auto left = StatusPopupLayout::place({0, 0, 1440, 900}, StatusPopupLayout::bandBelow(leftIcon), {0, 0, 300, 400}, 8);
    // Centring on the band's midX 16 would give minX 16 − 150 = −134, so the 8-point margin clamps
    // minX to 8.
    EXPECT_EQ(left.panelRect, (Rect{8, 24, 300, 400}));
    // The tip lands 16 − 8 = 8 points into the panel, still over the icon's centre at x 16.
    EXPECT_EQ(StatusPopupLayout::arrowX(StatusPopupLayout::bandBelow(leftIcon), left.panelRect), 8);
}

// Whether two rectangles share a stretch of an edge, without overlapping.
bool touches(const Rect& a, const Rect& b) {
    const bool acrossX = a.minX() < b.maxX() && b.minX() < a.maxX();
    const bool acrossY = a.minY() < b.maxY() && b.minY() < a.maxY();
    // Spans that overlap on both axes mean the rectangles overlap, and that is refused here.
    if (acrossX && acrossY) return false;
    // Otherwise one axis must overlap while the other shares an edge coordinate. Rectangles that
    // meet only at a corner fail both tests, since the comparisons are strict.
    return (acrossX && (a.maxY() == b.minY() || a.minY() == b.maxY())) ||
           (acrossY && (a.maxX() == b.minX() || a.minX() == b.maxX()));
}

TEST(StatusPopupLayoutTest, AtEveryTrayEdgeAndAlignmentThePanelLiesOnTheScreenNextToTheIconNeverOverIt) {
    const Rect panel{0, 0, 300, 408};
    // The third screen has its origin at 1280, 200, so every icon position is taken from that
    // screen's own edges, not from 0.
    for (const Rect screen : {Rect{0, 0, 1280, 800}, Rect{0, 0, 1024, 768}, Rect{1280, 200, 1024, 768}}) {
        const double icon = 24;
        const double left = screen.minX();
        const double right = screen.maxX() - icon;
        const double bottom = screen.minY();
        const double top = screen.maxY() - icon;
        // The mid-edge positions are rounded so the icons sit on whole points, whatever the
        // screen's size.
        const double midX = std::round(screen.midX() - icon / 2);
        const double midY = std::round(screen.midY() - icon / 2);
        // In the corners, where trays along either edge start or end, and halfway along each edge.
        for (const Rect iconRect :
             {Rect{left, top, icon, icon}, Rect{midX, top, icon, icon}, Rect{right, top, icon, icon},
              Rect{right, midY, icon, icon}, Rect{right, bottom, icon, icon}, Rect{midX, bottom, icon, icon},
              Rect{left, bottom, icon, icon}, Rect{left, midY, icon, icon}}) {
            // For every screen and icon position, the panel must lie inside the screen and share a
            // stretch of edge with the icon.
            const auto placed = StatusPopupLayout::place(screen, StatusPopupLayout::bandBelow(iconRect), panel, 8);
            const Rect shown = placed.panelRect;
            EXPECT_TRUE(shown.minX() >= screen.minX() && shown.maxX() <= screen.maxX() && shown.minY() >= screen.minY() &&
                        shown.maxY() <= screen.maxY())
                << "off the screen " << screen << ": " << shown << " for the icon " << iconRect;
            EXPECT_TRUE(touches(shown, iconRect)) << shown << " is not next to the icon " << iconRect << " on " << screen;
        }
    }
    // Halfway up the left and right edges: beside the icon, level with its top.
    const Rect screen{0, 0, 1280, 800};
    // For the icon at x 0, the panel opens to the right, its minX 24 on the icon's maxX. y 4 puts
    // the panel's top at 4 + 408 = 412, the icon's top 388 + 24.
    EXPECT_EQ(StatusPopupLayout::place(screen, StatusPopupLayout::bandBelow({0, 388, 24, 24}), panel, 8).panelRect,
              (Rect{24, 4, 300, 408}));
    // 956 + 300 = 1256, the icon's minX, so for a right-edge icon the panel opens to its left.
    EXPECT_EQ(StatusPopupLayout::place(screen, StatusPopupLayout::bandBelow({1256, 388, 24, 24}), panel, 8).panelRect,
              (Rect{956, 4, 300, 408}));
}

TEST(StatusPopupLayoutTest, HalvesRoundAwayFromZero) {
    const Rect screen{-2000, 0, 4000, 900};
    // A zero-width band at 250.5 centres the 300-wide panel at 250.5 − 150 = 100.5, which rounds
    // to 101. The wide screen from −2000 keeps the clamp out of it.
    EXPECT_EQ(StatusPopupLayout::place(screen, {250.5, 0, 0, 0}, {0, 0, 300, 400}, 8).panelRect.minX(), 101);
    // 49.5 − 150 = −100.5 rounds away from zero, to −101, not toward it, to −100.
    EXPECT_EQ(StatusPopupLayout::place(screen, {49.5, 0, 0, 0}, {0, 0, 300, 400}, 8).panelRect.minX(), -101);
    // The band's midX is 100.5 and the panel's minX 0, so arrowX 100.5 rounds to 101.
    EXPECT_EQ(StatusPopupLayout::arrowX({100, 0, 1, 0}, {0, 0, 300, 400}), 101);
    // −101 + 0.5 = −100.5, rounded to −101.
    EXPECT_EQ(StatusPopupLayout::arrowX({-101, 0, 1, 0}, {0, 0, 300, 400}), -101);
}

// Draws into a recording context and expects exactly one fill, in the view's backgroundColor and
// with a line width of 0, then returns that path's elements. If nothing was recorded, at(0) throws
// and the calling test fails there.
std::vector<BezierPath::Element> drawnOutline(StatusPopupBackgroundView& view) {
    platform::ui::RecordingGraphicsContext context;
    view.draw(context, {});
    EXPECT_EQ(context.operations().size(), 1u);
    const auto& fill = std::get<platform::ui::RecordingGraphicsContext::FillPath>(context.operations().at(0));
    EXPECT_EQ(fill.color, view.backgroundColor);
    EXPECT_EQ(fill.path.lineWidth(), 0);
    return fill.path.elements();
}

TEST(StatusPopupBackgroundViewTest, TheOutlineRunsFromTheArrowsTipClockwiseWithKappaCorners) {
    StatusPopupBackgroundView view(Rect{0, 0, 100, 50});
    view.backgroundColor = platform::ui::Color::white();
    // The tip sits at x 40 on the top edge, y 50. The arrow's base spans 34 to 46 at y 42, and the
    // outline runs right along the top first.
    view.setArrowX(40);
    // top = 50 - 8 = 42; r = 3; d = 3 × 0.55 - 3 = -1.35.
    const std::vector<BezierPath::Element> expected{
        {Type::moveTo, {{40, 50}}}, {Type::lineTo, {{46, 42}}},
        {Type::lineTo, {{97, 42}}}, {Type::curveTo, {{98.65, 42}, {100, 40.65}, {100, 39}}},
        {Type::lineTo, {{100, 3}}}, {Type::curveTo, {{100, 1.35}, {98.65, 0}, {97, 0}}},
        {Type::lineTo, {{3, 0}}},   {Type::curveTo, {{1.35, 0}, {0, 1.35}, {0, 3}}},
        {Type::lineTo, {{0, 39}}},  {Type::curveTo, {{0, 40.65}, {1.35, 42}, {3, 42}}},
        {Type::lineTo, {{34, 42}}}, {Type::closePath, {}},
    };
    const auto drawn = drawnOutline(view);
    // The size is asserted first, so the loop below never indexes past either vector.
    ASSERT_EQ(drawn.size(), expected.size());
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        EXPECT_EQ(drawn[i].type, expected[i].type) << "element " << i;
        ASSERT_EQ(drawn[i].points.size(), expected[i].points.size()) << "element " << i;
        for (std::size_t p = 0; p < drawn[i].points.size(); ++p) {
            // Coordinates are compared within 1e-9 because offsets such as 1.35 and 98.65 are not
            // exact in binary floating point.
            EXPECT_NEAR(drawn[i].points[p].x, expected[i].points[p].x, 1e-9) << "element " << i << " point " << p;
            EXPECT_NEAR(drawn[i].points[p].y, expected[i].points[p].y, 1e-9) << "element " << i << " point " << p;
        }
    }
}

TEST(StatusPopupBackgroundViewTest, WithoutRadiusTheBodyIsAPlainRectangleAndEveryArrowMoveAsksForARedraw) {
    StatusPopupBackgroundView view(Rect{0, 0, 100, 50});
    // With cornerRadius 0 the outline keeps its twelve elements. Each corner still emits a
    // curveTo, with all three points on the corner.
    view.cornerRadius = 0;
    const auto drawn = drawnOutline(view);
    ASSERT_EQ(drawn.size(), 12u);
    // Every curve collapses onto its corner.
    for (const std::size_t curve : {3u, 5u, 7u, 9u}) {
        ASSERT_EQ(drawn[curve].type, Type::curveTo);
        EXPECT_EQ(drawn[curve].points[0], drawn[curve].points[2]);
        EXPECT_EQ(drawn[curve].points[1], drawn[curve].points[2]);
    }
    // The corners come in outline order (top-right, bottom-right, bottom-left, top-left), with the
    // body's top at 50 − 8 = 42.
    EXPECT_EQ(drawn[3].points[2], (Point{100, 42}));
    EXPECT_EQ(drawn[5].points[2], (Point{100, 0}));
    EXPECT_EQ(drawn[7].points[2], (Point{0, 0}));
    EXPECT_EQ(drawn[9].points[2], (Point{0, 42}));
    // With the tip at 0 the arrow leans: its base stays inside the bounds, whole.
    EXPECT_EQ(drawn[0].points[0], (Point{0, 50}));
    // The tip stays at x 0, but the 12-wide base moves to span 0 to 12 instead of −6 to 6.
    EXPECT_EQ(drawn[1].points[0], (Point{12, 42}));
    EXPECT_EQ(drawn[10].points[0], (Point{0, 42}));

    // Clearing the flag first shows that the redraw request below comes from setArrowX itself.
    view.setNeedsDisplay(false);
    // 0 is where the tip already was, since the outline above was drawn with it there.
    view.setArrowX(0);
    EXPECT_TRUE(view.needsDisplay()) << "the same position still asks for a redraw";
}

TEST(StatusPopupBackgroundViewTest, AnArrowPointingDownMirrorsTheShapeTopToBottom) {
    StatusPopupBackgroundView view(Rect{0, 0, 100, 50});
    view.setArrowX(40);
    const auto up = drawnOutline(view);
    // Only the direction changes. Every point's y becomes 50 − y, which puts the tip at y 0 and
    // the base at y 8.
    view.arrowPointsDown = true;
    const auto down = drawnOutline(view);
    ASSERT_EQ(down.size(), up.size());
    EXPECT_EQ(down[0].points[0], (Point{40, 0})) << "the tip on the bottom edge";
    EXPECT_EQ(down[1].points[0], (Point{46, 8}));
    // Only point counts and the mirrored coordinates are compared here, not element types.
    for (std::size_t i = 0; i < up.size(); ++i) {
        ASSERT_EQ(down[i].points.size(), up[i].points.size());
        for (std::size_t p = 0; p < up[i].points.size(); ++p) {
            EXPECT_EQ(down[i].points[p], (Point{up[i].points[p].x, 50 - up[i].points[p].y}));
        }
    }
}

TEST(StatusPopupContainerViewTest, PinningFormatsWriteNumbersAsTheSystemPrintsThem) {
    // Numbers are always written with a decimal, so 0 becomes 0.0 and 2.5 stays 2.5.
    EXPECT_EQ(StatusPopupContainerView::horizontalFormat(0), "H:|-(0.0)-[containerView]-(0.0)-|");
    EXPECT_EQ(StatusPopupContainerView::verticalFormat(8, 0), "V:|-(8.0)-[containerView]-(0.0)-|");
    // The top gap is 8 + 2.5 = 10.5, the 8 plus the inset, while the bottom takes the inset alone.
    EXPECT_EQ(StatusPopupContainerView::verticalFormat(8, 2.5), "V:|-(10.5)-[containerView]-(2.5)-|");
    // With the third argument true, the 8 moves from the top gap to the bottom one.
    EXPECT_EQ(StatusPopupContainerView::verticalFormat(8, 0, true), "V:|-(0.0)-[containerView]-(8.0)-|");
}

TEST(StatusPopupContainerViewTest, TheContainerIsPinnedOnlyInsideTheBackgroundBelowTheArrow) {
    auto background = std::make_shared<StatusPopupBackgroundView>(Rect{0, 0, 300, 408});
    auto container = std::make_shared<StatusPopupContainerView>();
    background->addSubview(container);
    container->setup();
    // setup leaves the top 8 of the 408-high background free, so the container gets a height of
    // 400 at y 0.
    EXPECT_EQ(container->frame(), (Rect{0, 0, 300, 400}));
    EXPECT_EQ(container->superviewConstraints().size(), 4u);

    // An inset of 5 narrows each side: width 300 − 10 = 290, height 400 − 10 = 390, and the top at
    // 395 still leaves the 8.
    container->contentInset = 5;
    container->resetConstraints();
    EXPECT_EQ(container->frame(), (Rect{5, 5, 290, 390}));
    // Four constraints after the reset means resetConstraints removed the old four before adding
    // the new ones.
    EXPECT_EQ(background->constraints().size(), 4u) << "the old set is replaced";

    // In a plain view nothing changes.
    auto plain = std::make_shared<platform::ui::View>(Rect{0, 0, 10, 10});
    // Moved into a plain View, the container keeps the constraints it recorded, and the reset adds
    // nothing to the new superview.
    plain->addSubview(container);
    const auto kept = container->superviewConstraints();
    container->resetConstraints();
    EXPECT_EQ(container->superviewConstraints(), kept);
    EXPECT_TRUE(plain->constraints().empty());
}

TEST(StatusPopupContainerViewTest, ScreensArriveTransparentAndNoneOnlyForgets) {
    StatusPopupContainerView container(Rect{0, 0, 300, 400});
    auto connect = std::make_shared<platform::ui::View>(Rect{0, 0, 300, 400});
    auto settings = std::make_shared<platform::ui::View>(Rect{0, 0, 300, 400});
    // Each view is added as a subview with alpha 0. The connect view is also hidden, while the
    // settings view is not.
    container.setConnectView(connect);
    container.setSettingsView(settings);
    EXPECT_EQ(connect->alphaValue(), 0);
    EXPECT_TRUE(connect->isHidden());
    EXPECT_EQ(settings->alphaValue(), 0);
    EXPECT_FALSE(settings->isHidden());
    EXPECT_EQ(container.subviews(), (std::vector<std::shared_ptr<platform::ui::View>>{connect, settings}));

    // nullptr only drops the container's reference. The old connect view stays a subview, hidden.
    container.setConnectView(nullptr);
    EXPECT_EQ(connect->superview(), &container);
    EXPECT_TRUE(connect->isHidden());
}

TEST(StatusPopupContainerViewTest, SwitchingSlidesTheNewViewInAndTheContentViewOneWidthLeft) {
    StatusPopupContainerView container(Rect{0, 0, 300, 400});
    auto content = std::make_shared<platform::ui::View>(Rect{0, 0, 300, 400});
    auto first = std::make_shared<platform::ui::View>(Rect{0, 0, 300, 400});
    auto second = std::make_shared<platform::ui::View>(Rect{0, 0, 300, 400});
    container.setContentView(content);
    // Each switch puts the new view at the origin and moves the content view one more width of 300
    // to the left: −300, then −600.
    container.switchView(first);
    EXPECT_EQ(first->frame().origin, (Point{0, 0}));
    EXPECT_EQ(content->frame().origin, (Point{-300, 0}));
    container.switchView(second);
    EXPECT_EQ(second->frame().origin, (Point{0, 0}));
    EXPECT_EQ(content->frame().origin, (Point{-600, 0}));
}

}  // namespace
