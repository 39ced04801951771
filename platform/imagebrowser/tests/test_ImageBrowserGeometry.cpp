#include <gtest/gtest.h>

#include "imagebrowser/ImageBrowserGeometry.h"

namespace ztq {
namespace {

ImageBrowserGeometry grid(SizeU cell, SizeU spacing, SizeU view, std::size_t count, double title = 0) {
    ImageBrowserGeometry g;
    g.setCellSize(cell);
    g.setSpacing(spacing);
    g.setViewSize(view);
    g.setItemCount(count);
    g.setTitleHeight(title);
    return g;
}

struct ColumnCase {
    SizeU cell;
    SizeU spacing;
    double width;
    std::size_t columns;
    double gap;  // x of the first item, and the room between items
};

TEST(ImageBrowserGeometry, ColumnsAndGapsFromTheWidth) {
    const ColumnCase cases[] = {
        {{110, 110}, {10, 10}, 400, 3, 17},  // 3 x 110 + 4 x 10 fit; 70 left shared by 4 gaps
        {{140, 140}, {10, 10}, 900, 5, 33},  //
        {{140, 140}, {10, 10}, 450, 2, 56},  // 3 columns would need 460
        {{140, 140}, {10, 10}, 460, 3, 10},  // exactly 3 with 10 everywhere
        {{190, 190}, {10, 10}, 600, 2, 73},  //
        {{354, 374}, {10, 10}, 410, 1, 28},  // large job panels in the favourites pane
        {{158, 158}, {10, 8}, 171, 1, 6},    // page strip: one column even without full margins
        {{190, 190}, {10, 10}, 150, 1, 0},   // wider than the view: one column from the left edge
        {{210, 266}, {10, 10}, 0, 1, 0},     // not laid out yet
    };
    for (const ColumnCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "cell " << c.cell.width << " width " << c.width);
        const ImageBrowserGeometry g = grid(c.cell, c.spacing, {c.width, 300}, 4);
        EXPECT_EQ(g.columns(), c.columns);
        EXPECT_EQ(g.horizontalGap(), c.gap);
        EXPECT_EQ(g.itemFrame(0).x, c.gap);
        if (c.columns > 1) {
            EXPECT_EQ(g.itemFrame(1).x, c.gap + c.cell.width + c.gap);
        }
    }
}

TEST(ImageBrowserGeometry, ItemFramesRunFromTheTopWithYUp) {
    // 7 items in 3 columns: rows of 3, 3, 1; content 3 x 110 + 4 x 10 = 370 over a 300-high view.
    const ImageBrowserGeometry g = grid({110, 110}, {10, 10}, {400, 300}, 7);
    EXPECT_EQ(g.rows(), 3u);
    EXPECT_EQ(g.contentHeight(), 370);
    EXPECT_EQ(g.documentHeight(), 370);
    EXPECT_EQ(g.itemFrame(0), (RectU{17, 250, 110, 110}));
    EXPECT_EQ(g.itemFrame(4), (RectU{144, 130, 110, 110}));
    EXPECT_EQ(g.itemFrame(6), (RectU{17, 10, 110, 110}));

    // Content lower than the view stays at the top of it.
    const ImageBrowserGeometry shallow = grid({110, 110}, {10, 10}, {400, 300}, 2);
    EXPECT_EQ(shallow.documentHeight(), 300);
    EXPECT_EQ(shallow.itemFrame(1), (RectU{144, 180, 110, 110}));

    const ImageBrowserGeometry empty = grid({110, 110}, {10, 10}, {400, 300}, 0);
    EXPECT_EQ(empty.rows(), 0u);
    EXPECT_EQ(empty.contentHeight(), 0);
    EXPECT_TRUE(empty.visibleItems({0, 0, 400, 300}).empty());
}

TEST(ImageBrowserGeometry, TitledCellsKeepTheImagePartAboveTheTitleBand) {
    // 2 columns (10 + 100 + 10 + 100 + 10), items 100 x 120, content 2 x 120 + 3 x 10 = 270.
    const ImageBrowserGeometry g = grid({100, 100}, {10, 10}, {230, 200}, 3, 20);
    EXPECT_EQ(g.itemFrame(0), (RectU{10, 140, 100, 120}));
    EXPECT_EQ(g.titleFrame(0), (RectU{10, 140, 100, 20}));
    EXPECT_EQ(g.imageFrame(0, {50, 50}), (RectU{10, 160, 100, 100}));
    EXPECT_EQ(g.itemFrame(2), (RectU{10, 10, 100, 120}));
}

TEST(ImageBrowserGeometry, ImageFramesFitTheImageKeepingItsRatio) {
    const ImageBrowserGeometry g = grid({110, 110}, {10, 10}, {400, 300}, 7);
    EXPECT_EQ(g.imageFrame(0, {220, 110}), (RectU{17, 277.5, 110, 55}));  // wide: full width
    EXPECT_EQ(g.imageFrame(0, {55, 110}), (RectU{44.5, 250, 55, 110}));   // tall: full height
    EXPECT_EQ(g.imageFrame(0, {11, 11}), (RectU{17, 250, 110, 110}));     // small: enlarged
    EXPECT_EQ(g.imageFrame(0, {0, 0}), g.itemFrame(0));                   // no image: the image part
}

TEST(ImageBrowserGeometry, IndexAtPointAndVisibleItems) {
    const ImageBrowserGeometry g = grid({110, 110}, {10, 10}, {400, 300}, 7);
    struct {
        PointU p;
        std::size_t index;
    } const cases[] = {
        {{20, 300}, 0},       {{126.5, 359}, 0},       {{130, 300}, kNotFound},  // gap between 0 and 1
        {{150, 200}, 4},      {{150, 50}, kNotFound},                            // no item 7 in the last row
        {{20, 5}, kNotFound}, {{380, 250}, 2},         {{390, 250}, kNotFound},
        {{17, 250}, 0},       {{127, 250}, kNotFound},  // right edge is outside
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(g.indexAtPoint(c.p), c.index);
    }
    EXPECT_EQ(g.visibleItems({0, 0, 400, 100}), (std::vector<std::size_t>{6}));
    EXPECT_EQ(g.visibleItems({0, 125, 400, 10}), (std::vector<std::size_t>{3, 4, 5}));
    EXPECT_EQ(g.visibleItems({0, 121, 400, 8}), (std::vector<std::size_t>{}));  // in the spacing
    EXPECT_EQ(g.visibleItems({140, 0, 20, 370}), (std::vector<std::size_t>{1, 4}));
}

TEST(ImageBrowserGeometry, DropIndexBetweenCells) {
    // Item centres x 72, 199, 326; rows y 250..360, 130..240, 10..120.
    const ImageBrowserGeometry g = grid({110, 110}, {10, 10}, {400, 300}, 7);
    struct {
        PointU p;
        std::size_t index;
    } const cases[] = {
        {{5, 300}, 0},   {{71, 300}, 0}, {{73, 300}, 1}, {{200, 355}, 2}, {{390, 300}, 3}, {{10, 200}, 3},
        {{390, 200}, 6}, {{50, 60}, 6},  {{200, 60}, 7}, {{50, 2}, 7},    {{50, 365}, 0},  // the top margin
                                                                                           // belongs to the
                                                                                           // first row
        {{50, 247}, 0},  // the upper half of the spacing under row 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
        EXPECT_EQ(g.dropTarget(c.p).index, c.index);
    }
    // The gap bar sits in the spacing: left of item 1, right of the row's last item.
    const RectU beforeOne = g.dropTarget({150, 300}).gap;
    EXPECT_GT(beforeOne.x, g.itemFrame(0).maxX());
    EXPECT_LT(beforeOne.maxX(), g.itemFrame(1).x);
    EXPECT_EQ(beforeOne.y, g.itemFrame(1).y);
    const RectU afterRow = g.dropTarget({395, 300}).gap;
    EXPECT_GE(afterRow.x, g.itemFrame(2).maxX());
    EXPECT_EQ(afterRow.y, g.itemFrame(2).y);

    const ImageBrowserGeometry empty = grid({110, 110}, {10, 10}, {400, 300}, 0);
    EXPECT_EQ(empty.dropTarget({200, 150}).index, 0u);
}

}  // namespace
}  // namespace ztq
