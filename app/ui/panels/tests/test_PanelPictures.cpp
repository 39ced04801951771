// Panel pictures: sizes, outline and fills, title, button number, icons and their cache.
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include "AppMainCntlr.h"
#include "PanelFixture.h"
#include "PanelIBCell.h"
#include "UiTestSupport.h"

namespace ztq::test {
namespace {

using qmk::PanelModel;

// Pixels in a y-up rectangle of the picture that are close to `colour`.
int pixelsNear(const QImage& image, const RectU& r, QColor colour, int tolerance = 40) {
    // The bounds are cut to int and the upper edges are left out, so a 36 x 30 area gives at most
    // 1080. The alpha limit keeps transparent pixels from counting as black. A channel must differ
    // by less than `tolerance`, so a difference of exactly 40 fails by default.
    int count = 0;
    for (int x = int(r.x); x < int(r.maxX()); ++x) {
        for (int y = int(r.y); y < int(r.maxY()); ++y) {
            const QColor c = pixelAtU(image, x, y);
            if (c.alpha() > 200 && std::abs(c.red() - colour.red()) < tolerance &&
                std::abs(c.green() - colour.green()) < tolerance &&
                std::abs(c.blue() - colour.blue()) < tolerance) {
                ++count;
            }
        }
    }
    return count;
}

class PanelPictures : public PanelFixture {};

// Each row builds a fresh model, so no state carries over between rows. The large job heights go
// 190, 280, 374, steps of 90 and 94, so the height can't be reduced to one fixed amount per
// output. The zero rows cover no model, a plain PanelModel, size types outside 0 to 2, and jobs
// with fewer than 1 or more than 3 outputs.
TEST_F(PanelPictures, SizeTableAndItsZeroCases) {
    struct Row {
        const char* what;
        std::function<std::shared_ptr<PanelModel>()> make;
        int sizeType;
        SizeU expected;
    };
    const std::vector<Row> rows{
        {"input small", [] { return input(); }, 0, {110, 110}},
        {"input medium", [] { return input(); }, 1, {140, 140}},
        {"output large", [] { return output(); }, 2, {190, 190}},
        {"job 1 small", [] { return job(1); }, 0, {210, 110}},
        {"job 1 large", [] { return job(1); }, 2, {354, 190}},
        {"job 2 medium", [] { return job(2); }, 1, {280, 232}},
        {"job 2 large", [] { return job(2); }, 2, {354, 280}},
        {"job 3 small", [] { return job(3); }, 0, {210, 266}},
        {"job 3 medium", [] { return job(3); }, 1, {280, 324}},
        {"job 3 large", [] { return job(3); }, 2, {354, 374}},
        {"nil", [] { return nullptr; }, 1, {0, 0}},
        {"page item", [] { return std::make_shared<PanelModel>(); }, 1, {0, 0}},
        {"size type 3", [] { return input(); }, 3, {0, 0}},
        {"size type -1", [] { return output(); }, -1, {0, 0}},
        {"job without output", [] { return job(0); }, 1, {0, 0}},
        {"job with 4 outputs", [] { return job(4); }, 1, {0, 0}},
    };
    for (const Row& row : rows) {
        const auto model = row.make();
        EXPECT_EQ(PanelIBCell::makePanelSize(model.get(), row.sizeType), row.expected) << row.what;
        // The picture must agree with the size function for the zero rows too: 0 x 0 is what a
        // null QImage reports as its size.
        const QImage picture = PanelIBCell::contentsForPanel(model.get(), row.sizeType);
        EXPECT_EQ(picture.size(), QSize(int(row.expected.width), int(row.expected.height))) << row.what;
    }
}

// createPanelImage stores the size type and the picture in the model together. When the size comes
// out as zero it must leave both alone, or the model would claim a size type that its picture
// doesn't have.
TEST_F(PanelPictures, ZeroSizeKeepsThePreviousPicture) {
    auto model = job(1);
    PanelIBCell::createPanelImage(model.get(), 2);
    EXPECT_EQ(model->panelSizeType(), 2);
    EXPECT_EQ(model->dispImage().size(), QSize(354, 190));

    // With no outputs left the job has size 0 x 0, like the "job without output" row, although
    // size type 0 is valid in itself.
    model->jobOutputModel_List().clear();
    PanelIBCell::createPanelImage(model.get(), 0);
    EXPECT_EQ(model->panelSizeType(), 2);
    EXPECT_EQ(model->dispImage().size(), QSize(354, 190));
}

TEST_F(PanelPictures, FillsAndTheLargeBottomRightCorner) {
    auto model = input();
    model->wholeModel()->setTitle("");
    const QImage plain = PanelIBCell::contentsForPanel(model.get(), 1);
    model->setIsSelected(true);
    const QImage selected = PanelIBCell::contentsForPanel(model.get(), 1);
    const int mid = 70;

    // Read inwards from the left edge at half height: the plain outline is one pixel of grey and
    // white follows at x = 1. The selected outline still has its colour at x = 1 and the pale fill
    // is reached by x = 3.
    EXPECT_EQ(pixelAtU(plain, 0, mid), QColor(220, 220, 220));
    EXPECT_EQ(pixelAtU(plain, 1, mid), QColor(255, 255, 255));
    EXPECT_EQ(pixelAtU(plain, 3, mid), QColor(255, 255, 255));
    EXPECT_EQ(pixelAtU(selected, 0, mid), QColor(255, 162, 0));
    EXPECT_EQ(pixelAtU(selected, 1, mid), QColor(255, 162, 0));
    EXPECT_EQ(pixelAtU(selected, 3, mid), QColor(255, 249, 228));

    for (const QImage* image : {&plain, &selected}) {
        // Where a radius-4 corner is filled, the radius-19 corner is transparent.
        EXPECT_EQ(pixelAtU(*image, 2, 2).alpha(), 255);
        EXPECT_EQ(pixelAtU(*image, 137, 137).alpha(), 255);
        // With y up, this is the bottom right corner. Its circle has its centre at (121, 19), and
        // the middle of pixel (137, 2) lies about 23 away, beyond the radius of 19. At the bottom
        // left the centre is (4, 4) and the middle of pixel (2, 2) is only about 2 away, so that
        // one is filled.
        EXPECT_EQ(pixelAtU(*image, 137, 2).alpha(), 0);
        EXPECT_EQ(pixelAtU(*image, 136, 4).alpha(), 0);
        // The right edge is straight again from y = 19 up, so its outermost pixel must be opaque.
        // Together with the transparent pixels below, this pins the radius from both sides.
        EXPECT_EQ(pixelAtU(*image, 139, 19).alpha(), 255);
    }
}

TEST_F(PanelPictures, TitleOnlyWhenThePanelHasOne) {
    auto titled = job(1, "Scan to folder");
    auto untitled = job(1);
    // The title comes from the job's whole model, so a job without one has nothing to draw there.
    untitled->setJob_WholeModel(nullptr);
    const RectU titleArea = PanelIBCell::titleLayout(titled.get(), 1);
    // For the 280 x 140 picture this is x 64, y 106, width 152, height 19: the top of the title is
    // 15 below the picture's top and 64 stays free at each side.
    EXPECT_EQ(titleArea, (RectU{64, 140 - 15 - 19, 280 - 128, 19}));

    const QColor text(16, 16, 16);
    // Counting dark pixels, not comparing pictures, keeps the check independent of the font in
    // use. The untitled job is searched in the same rectangle, so its zero shows that nothing dark
    // is drawn there by other parts.
    EXPECT_GT(pixelsNear(PanelIBCell::contentsForPanel(titled.get(), 1), titleArea, text), 10);
    EXPECT_EQ(pixelsNear(PanelIBCell::contentsForPanel(untitled.get(), 1), titleArea, text), 0);
}

// The value must have exactly one bit set among the lowest nine, and the text is that bit's
// position counted from 1. So 8 is bit 3 and gives "4", and 256 gives "9". The value 3 has two
// bits, 512 is one bit too high, and 0 and -1 give no text either.
TEST_F(PanelPictures, ButtonNumberFollowsTheButtonBit) {
    const std::vector<std::pair<int, QString>> rows{{1, "1"},  {8, "4"}, {256, "9"}, {3, ""},
                                                    {512, ""}, {0, ""},  {-1, ""}};
    for (const auto& [value, text] : rows) {
        EXPECT_EQ(PanelIBCell::buttonNumberText(value), text) << value;
    }
}

TEST_F(PanelPictures, ScanButtonImageAndNumberByFamilyAndSize) {
    const QImage scan = imageNamed("panel_scan.png").toImage();
    ASSERT_FALSE(scan.isNull());
    auto model = job(1);
    // All renderings share one model and only the status changes, so two pictures can differ only
    // by what the status and the size type cause.
    const auto render = [&](int status, int sizeType) {
        model->setScanBtnStatus(status);
        return PanelIBCell::contentsForPanel(model.get(), sizeType);
    };
    const double H = 140;
    // The button image starts at x = 6, so the number's area begins right at its right edge, and
    // it reaches 3 below the image's bottom.
    const RectU number{scan.width() + 6.0, H - 6 - scan.height() - 3, 20, 26};
    const RectU scanArea{6, H - 6 - scan.height(), double(scan.width()), double(scan.height())};
    const QColor secondary(112, 112, 112);

    // The branch below relies on this answer, so it is checked against the build's device code
    // first. string_view compares the characters; comparing two plain literals would compare
    // addresses.
    ASSERT_EQ(qmk::AppMainCntlr::isSupportedMultiDeviceBtns(), std::string_view(QMK_DEVICE_CODE) == "Pelk");
    const QImage none = render(-1, 1);
    const QImage four = render(8, 1);
    // Status 3 has two bits set and so no number text, while 8 gives "4". That makes 3 the
    // reference for a button image without a number.
    const QImage outside = render(3, 1);
    EXPECT_NE(none.copy(scanArea.toQt(H).toRect()), four.copy(scanArea.toQt(H).toRect()));
    EXPECT_EQ(pixelsNear(outside, number, secondary), 0);
    EXPECT_EQ(pixelsNear(none, number, secondary), 0);
    if (qmk::AppMainCntlr::isSupportedMultiDeviceBtns()) {
        EXPECT_GT(pixelsNear(four, number, secondary), 10);
    } else {
        EXPECT_EQ(four, outside);  // only the button image shows
    }
    EXPECT_EQ(render(-1, 0), render(8, 0));  // nothing of it at size 0
}

TEST_F(PanelPictures, DefaultIconsAreFittedAndNeverCached) {
    const QImage pluginIcon = PanelIBCell::getOutputIcon(*output("Mail", "Missing.plugin"));
    const QImage folderIcon = PanelIBCell::getOutputIcon(*output("Folder"));
    const QImage expectedPlugin = qmk::WholeModel::iconImageWithPath("icn_plugin.icns");
    const QImage expectedFolder = qmk::WholeModel::iconImageWithPath("icn_folder.icns");
    ASSERT_FALSE(expectedPlugin.isNull());
    // This guards the test itself: with a source of 68 or wider, the size checks below would no
    // longer prove that small icons are enlarged.
    ASSERT_LT(expectedPlugin.width(), 68);  // enlarged to fit
    EXPECT_EQ(pluginIcon.size(), QSize(68, 68));
    // The comparison is exact, so the code must scale in one step with the same smooth mode;
    // another filter gives other pixels at the same size.
    EXPECT_EQ(pluginIcon, expectedPlugin.scaled(68, 68, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    EXPECT_EQ(folderIcon.size(), QSize(68, 68));
    EXPECT_EQ(folderIcon, expectedFolder.scaled(68, 68, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));

    // The input's default (empty path) is fitted too and not cached.
    EXPECT_EQ(PanelIBCell::getInputIcon(*input()).size(), QSize(68, 68));
    // The cache may not have been created yet or may be empty; both mean that nothing was stored.
    // It is shared state, so an entry left over from another test would fail this check.
    const auto& cache = PanelStatics::shared().iconCache;
    EXPECT_TRUE(!cache || cache->empty());
}

// The source is 40 x 20 and the box 68 x 68, so the factor is 68 / 40 = 1.7 and the fitted icon is
// 68 x 34. That shape also tells it apart from the square 68 x 68 default icons.
TEST_F(PanelPictures, IconsAreCachedByPath) {
    QTemporaryDir dir;
    const QString wide = dir.filePath("wide.png");
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(wide));

    mOutput.loadedPlugins = {"Mail.plugin"};
    mOutput.values[{"Mail.plugin", qmk::OutputServices::kIcon}] = wide.toStdString();
    auto plugin = output("Mail", "Mail.plugin");
    EXPECT_EQ(PanelIBCell::getOutputIcon(*plugin).size(), QSize(68, 34));

    auto user = input();
    user->wholeModel()->setUseAlternateIcon(true);
    // The same picture under a second path must get its own entry, which is what makes the
    // expected count 2. The copy has to exist before getInputIcon first asks for it.
    user->wholeModel()->setAlternateIconPath(wide.toStdString() + ".user");
    QFile::copy(wide, wide + ".user");
    EXPECT_EQ(PanelIBCell::getInputIcon(*user).size(), QSize(68, 34));

    // Hits: the files are gone, the cached pictures stay.
    QFile::remove(wide);
    QFile::remove(wide + ".user");
    EXPECT_EQ(PanelIBCell::getOutputIcon(*plugin).size(), QSize(68, 34));
    EXPECT_EQ(PanelIBCell::getInputIcon(*user).size(), QSize(68, 34));
    ASSERT_TRUE(PanelStatics::shared().iconCache);
    // One entry for each path: the second round of calls was answered from the cache and added
    // nothing.
    EXPECT_EQ(PanelStatics::shared().iconCache->size(), 2u);

    PanelIBCell::clearIconCache();
    EXPECT_FALSE(PanelStatics::shared().iconCache);
    // The file is gone and so is its entry, so the icon can't be loaded again and the square
    // default takes its place.
    EXPECT_EQ(PanelIBCell::getOutputIcon(*plugin).size(), QSize(68, 68));  // back to the default
}

// An output without a plugin shows the badge. One with a plugin shows it when the plugin's file
// type value is true, and Mail.plugin, which has no such value, shows none.
TEST_F(PanelPictures, FileFormatBadgeFollowsThePluginsFileTypeValue) {
    mOutput.loadedPlugins = {"Mail.plugin", "Cloud.plugin"};
    mOutput.values[{"Cloud.plugin", qmk::OutputServices::kShowFileTypeSetting}] = true;
    const QImage badge = output()->dispFileFormatImage();
    ASSERT_FALSE(badge.isNull());
    const RectU area{9, 9, double(badge.width()), double(badge.height())};
    const auto badgePart = [&](const std::shared_ptr<qmk::OutputModel>& m, int sizeType) {
        // The y-up area is turned with the height 140, so this helper fits only pictures of that
        // height, which here means size type 1.
        return PanelIBCell::contentsForPanel(m.get(), sizeType).copy(area.toQt(140).toRect());
    };
    const QImage withBadge = badgePart(output("A"), 1);
    EXPECT_EQ(badgePart(output("B", "Cloud.plugin"), 1), withBadge);
    EXPECT_NE(badgePart(output("C", "Mail.plugin"), 1), withBadge);
}

TEST_F(PanelPictures, JobTogglesOnlyAtTheLargeSizeAndFollowTheirFlags) {
    auto model = job(1);
    const auto area = [](const QImage& image, const RectU& r) {
        return image.copy(r.toQt(image.height()).toRect());
    };
    const RectU continueArea{9, 6, 36, 30};
    const RectU reviewArea{52, 6, 36, 30};
    const QImage on = PanelIBCell::contentsForPanel(model.get(), 2);
    // Only this flag changes between the two pictures, so the continue area must differ while the
    // review area beside it stays the same to the pixel.
    model->setIsContinueScan(false);
    const QImage continueOff = PanelIBCell::contentsForPanel(model.get(), 2);
    EXPECT_NE(area(on, continueArea), area(continueOff, continueArea));
    EXPECT_EQ(area(on, reviewArea), area(continueOff, reviewArea));
    EXPECT_GT(pixelsNear(on, continueArea, QColor(255, 255, 255), 10), 0);
    EXPECT_LT(pixelsNear(on, continueArea, QColor(255, 255, 255), 10), 36 * 30);  // something is drawn

    // At the medium size the same place holds only the white inside.
    EXPECT_EQ(
        pixelsNear(PanelIBCell::contentsForPanel(model.get(), 1), continueArea, QColor(255, 255, 255), 10),
        36 * 30);
}

TEST_F(PanelPictures, JobWithoutInputDrawsNoInputIcon) {
    auto with = job(2);
    auto without = job(2);
    // The outputs stay, so the two jobs differ only in their input and the same box can be
    // searched in both pictures.
    without->setJobInputModel_List({});
    // The input's 68 x 68 box at side 41, inTop 89 below the top of a 280 x 232 picture.
    const RectU box{41, 232 - 89 - 68, 68, 68};
    const QColor white(255, 255, 255);
    // The narrow tolerance of 3 lets even a faint trace of an icon count as drawn; all 4624 pixels
    // must be white.
    EXPECT_EQ(pixelsNear(PanelIBCell::contentsForPanel(without.get(), 1), box, white, 3), 68 * 68);
    EXPECT_LT(pixelsNear(PanelIBCell::contentsForPanel(with.get(), 1), box, white, 3), 68 * 68);
}

TEST_F(PanelPictures, PluginDescriptionOnlyAtTheLargeSize) {
    mOutput.loadedPlugins = {"Mail.plugin"};
    mOutput.values[{"Mail.plugin", qmk::OutputServices::kDescription}] = std::string("Sends by mail");
    auto described = output("Mail", "Mail.plugin");
    // Both outputs have the same title, so dark pixels in the line at x 16 to 174 and y 45 to 63
    // can come only from the description.
    auto plain = output("Mail", "Other.plugin");
    const RectU line{(190 - 158) / 2.0, 45, 158, 18};
    const QColor text(16, 16, 16);
    EXPECT_GT(pixelsNear(PanelIBCell::contentsForPanel(described.get(), 2), line, text), 10);
    EXPECT_EQ(pixelsNear(PanelIBCell::contentsForPanel(plain.get(), 2), line, text), 0);
}

}  // namespace
}  // namespace ztq::test
