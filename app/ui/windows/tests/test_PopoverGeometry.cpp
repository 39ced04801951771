// Placement beside the target and the balloon outline, in y-up coordinates against a
// fixed 1920 x 1080 screen area.
#include <gtest/gtest.h>

#include <cmath>

#include "PopoverGeometry.h"

namespace ztq {
namespace {

constexpr RectU kScreen{0, 0, 1920, 1080};
constexpr SizeU kSize{300, 200};
constexpr SizeU kBody{279, 179};  // the size less 2 x 10.5: limits 249 and 149

PopoverPlacementInput input(RectU viewOnScreen, int edge, double fromCorner, RectU target = {}) {
    PopoverPlacementInput in;
    in.viewBounds = {0, 0, viewOnScreen.width, viewOnScreen.height};
    in.target = target.isEmpty() && target.x == 0 && target.y == 0 ? in.viewBounds : target;
    in.viewScreenX = viewOnScreen.x;
    in.viewScreenY = viewOnScreen.y;
    in.size = kSize;
    in.bodySize = kBody;
    in.originX = 7;
    in.originY = 9;
    in.rectEdge = edge;
    in.valueFromCorner = fromCorner;
    in.screenArea = kScreen;
    return in;
}

// The arrow's tip as the content view draws it for this placement.
QPointF tipOf(const PopoverPlacement& p) {
    const RectU body{p.frame.x + kPopoverBodyInset, p.frame.y + kPopoverBodyInset,
                     p.frame.width - 2 * kPopoverBodyInset, p.frame.height - 2 * kPopoverBodyInset};
    const QPainterPath path = balloonPath(body, p.rectEdge, p.valueFromCorner + kPopoverCornerMargin);
    return QPointF(path.elementAt(1).x, path.elementAt(1).y);
}

// The middle of the target's side that faces the popover.
QPointF facingMiddle(const PopoverPlacement& p) {
    const RectU& s = p.targetOnScreen;
    switch (p.rectEdge) {
        case 0:
            return {s.maxX(), s.y + s.height / 2};
        case 4:
            return {s.minX(), s.y + s.height / 2};
        case 2:
            return {s.x + s.width / 2, s.minY()};
        default:
            return {s.x + s.width / 2, s.maxY()};
    }
}

struct PlacementCase {
    const char* name;
    RectU view;  // on the screen; the target is the whole view unless given
    int edge;
    double fromCorner;
    RectU frame;  // expected
    int rectEdge;
    double valueFromCorner;
    bool tipOnTarget;  // nothing clamped the arrow
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};

TEST_P(Placement, FrameSideAndArrow) {
    const PlacementCase& c = GetParam();
    const PopoverPlacement p = placePopover(input(c.view, c.edge, c.fromCorner));
    EXPECT_EQ(p.frame, c.frame);
    EXPECT_EQ(p.rectEdge, c.rectEdge);
    EXPECT_DOUBLE_EQ(p.valueFromCorner, c.valueFromCorner);
    if (c.tipOnTarget) {
        const QPointF tip = tipOf(p);
        const QPointF middle = facingMiddle(p);
        EXPECT_LE(std::abs(tip.x() - middle.x()), 0.5) << tip.x() << " " << middle.x();
        EXPECT_LE(std::abs(tip.y() - middle.y()), 0.5) << tip.y() << " " << middle.y();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Placement,
    ::testing::Values(
        // Room everywhere: beside the target on the side asked for, tip on its middle.
        PlacementCase{"RightOfTarget", {500, 500, 100, 40}, 4, 20, {600, 365, 300, 200}, 0, 20, true},
        PlacementCase{"LeftOfTarget", {500, 500, 100, 40}, 0, 20, {200, 475, 300, 200}, 4, 20, true},
        PlacementCase{"AboveTarget", {500, 500, 100, 40}, 2, 20, {505, 540, 300, 200}, 6, 20, true},
        PlacementCase{"BelowTarget", {500, 500, 100, 40}, 6, 20, {295, 300, 300, 200}, 2, 20, true},
        // Near the right edge: pushed left over the target, so placed on its left with the
        // arrow on the right side, measured from the other end.
        PlacementCase{"RightEdgeFlips", {1700, 500, 100, 40}, 4, 20, {1400, 365, 300, 200}, 4, 129, true},
        // Near the top: pushed down over the target, so placed below it, arrow on top.
        PlacementCase{"TopEdgeFlips", {800, 1000, 100, 40}, 2, 20, {805, 800, 300, 200}, 2, 229, true},
        // Tall target at the bottom: pushed up, the arrow moves down the left side...
        PlacementCase{"BottomMovesArrow", {500, 0, 100, 200}, 4, 20, {600, 0, 300, 200}, 0, 75, true},
        // ...but stops 15 from the body's bottom corner.
        PlacementCase{"BottomArrowStops", {500, 0, 100, 20}, 4, 20, {600, 0, 300, 200}, 0, 149, false},
        // A negative distance centres the arrow on its side.
        PlacementCase{"NegativeCentres", {500, 500, 100, 40}, 4, -1, {600, 419.5, 300, 200}, 0, 74.5, true},
        PlacementCase{
            "NegativeCentresTop", {500, 500, 100, 40}, 6, -1, {399.5, 300, 300, 200}, 2, 124.5, true},
        // A distance beyond the side is cut to its limit.
        PlacementCase{"DistanceLimited", {500, 500, 100, 40}, 4, 1000, {600, 494, 300, 200}, 0, 149, true},
        // Odd codes keep the current origin, only kept on the screen.
        PlacementCase{"OddKeepsOrigin", {500, 500, 100, 40}, 3, 20, {7, 9, 300, 200}, 3, 20, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Placement, EmptyIntersectionTargetsTheWholeView) {
    const RectU view{500, 500, 100, 40};
    for (const RectU outside : {RectU{200, 200, 10, 10}, RectU{20, 10, 0, 0}}) {
        const PopoverPlacement p = placePopover(input(view, 4, 20, outside));
        EXPECT_EQ(p.targetOnScreen, view);
        EXPECT_EQ(p.frame, (RectU{600, 365, 300, 200}));
    }
    // A target partly outside the view is cut to it.
    const PopoverPlacement cut = placePopover(input(view, 4, 20, RectU{50, 10, 200, 20}));
    EXPECT_EQ(cut.targetOnScreen, (RectU{550, 510, 50, 20}));
}

TEST(Placement, PopoverLargerThanTheScreenStaysAtItsTopLeft) {
    PopoverPlacementInput in = input({500, 500, 100, 40}, 4, 20);
    in.screenArea = {0, 0, 250, 150};
    const PopoverPlacement p = placePopover(in);
    EXPECT_EQ(p.frame.x, -50);
    EXPECT_EQ(p.frame.y, -50);
}

TEST(DrawnEdge, OddCodesTakeTheNextEvenCodeClockwise) {
    const int expected[] = {0, 2, 2, 4, 4, 6, 6, 0};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(drawnRectEdge(code), expected[code]) << code;
    }
}

constexpr RectU kBodyRect{10.5, 10.5, 279, 179};

TEST(BalloonPath, ArrowCentreMeasuredFromTheClockwiseEndCorner) {
    struct Case {
        int edge;
        QPointF tip;
        QPointF inArrow;
    };
    // distance 40: left from the top corner, top from the right, right from the bottom,
    // bottom from the left.
    const Case cases[] = {{0, {0.5, 149.5}, {5.5, 149.5}},
                          {2, {249.5, 199.5}, {249.5, 194.5}},
                          {4, {299.5, 50.5}, {294.5, 50.5}},
                          {6, {50.5, 0.5}, {50.5, 5.5}}};
    for (const Case& c : cases) {
        const QPainterPath path = balloonPath(kBodyRect, c.edge, 40);
        EXPECT_EQ(QPointF(path.elementAt(1).x, path.elementAt(1).y), c.tip) << c.edge;
        EXPECT_TRUE(path.contains(c.inArrow)) << c.edge;
        EXPECT_EQ(path, balloonPath(kBodyRect, (c.edge + 7) % 8, 40)) << c.edge;
    }
}

TEST(BalloonPath, ArrowKeepsFifteenFromEitherCorner) {
    for (const double d : {0.0, -30.0}) {
        const QPainterPath path = balloonPath(kBodyRect, 0, d);
        EXPECT_DOUBLE_EQ(path.elementAt(1).y, 189.5 - 15) << d;
    }
    const QPainterPath far = balloonPath(kBodyRect, 0, 1000);
    EXPECT_DOUBLE_EQ(far.elementAt(1).y, 10.5 + 15);
}

TEST(BalloonPath, RoundCornersAndArrowShape) {
    const QPainterPath path = balloonPath(kBodyRect, 0, 40);
    auto at = [&](int i) { return QPointF(path.elementAt(i).x, path.elementAt(i).y); };
    // The arrow: 10 deep, 20 wide at its base.
    EXPECT_EQ(at(0), QPointF(10.5, 139.5));
    EXPECT_EQ(at(2), QPointF(10.5, 159.5));
    // Up to 5 before the top-left corner, then one cubic with control points 2.235 from it.
    EXPECT_EQ(at(3), QPointF(10.5, 184.5));
    EXPECT_EQ(path.elementAt(4).type, QPainterPath::CurveToElement);
    EXPECT_NEAR(at(4).y(), 189.5 - 2.235, 1e-9);
    EXPECT_NEAR(at(5).x(), 10.5 + 2.235, 1e-9);
    EXPECT_EQ(at(6), QPointF(15.5, 189.5));
    // Inside the body and the arrow, not outside them nor in the corners' cut.
    EXPECT_TRUE(path.contains(QPointF(150, 100)));
    EXPECT_TRUE(path.contains(QPointF(5, 149.5)));
    EXPECT_FALSE(path.contains(QPointF(5, 100)));
    EXPECT_FALSE(path.contains(QPointF(11, 189)));
    EXPECT_FALSE(path.contains(QPointF(295, 100)));
}

}  // namespace
}  // namespace ztq
