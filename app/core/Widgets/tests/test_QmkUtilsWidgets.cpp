// The toolboxes' view, menu, picture and colour members, and the controller's animation
// records, on the offscreen platform.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QRadioButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "AppMainCntlrAnim.h"
#include "QmkUtilsWidgets.h"
#include "TempDir.h"
#include "VU_Func.h"
#include "VuWidgetFunc.h"
#include "foundation/RunLoop.h"
#include "uikit/ViewFrames.h"
#include "uikit/ViewTags.h"

using namespace std::chrono_literals;
using VU_Func::ItemIndex;
using VU_Func::ItemTag;
using ztq::RectU;
using ztq::ViewFrames;

namespace ztq {
// GoogleTest finds this by argument-dependent lookup, so it has to live in RectU's namespace. A
// failed comparison then prints a frame as (10, 20, 50 x 40) instead of raw bytes.
void PrintTo(const RectU& r, std::ostream* os) {
    *os << '(' << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ')';
}
}  // namespace ztq

namespace {

// The menu owns the returned action. The action is not made checkable here, which matters for the
// check marks tested below.
QAction* taggedAction(QMenu& menu, const QString& title, int tag) {
    QAction* action = menu.addAction(title);
    ztq::setTag(action, tag);
    return action;
}

// One solid colour throughout, so a single pixel tells which source picture a result was made
// from.
QPixmap filled(int side, Qt::GlobalColor colour) {
    QPixmap p(side, side);
    p.fill(colour);
    return p;
}

}  // namespace

TEST(VuFuncMenus, ItemsByTagAndIndexAndTheirOneAction) {
    QMenu menu;
    QAction* a = taggedAction(menu, "A", 10);
    QAction* b = taggedAction(menu, "B", 11);
    QAction* c = taggedAction(menu, "C", 12);
    // Tag and index select differently: tag 11 is B at index 1, while index 2 is C with tag 12.
    // Index 3 is one past the end.
    VU_Func::setEnabledItem(false, ItemTag{11}, &menu);
    VU_Func::setEnabledItem(false, ItemIndex{2}, &menu);
    VU_Func::setEnabledItem(false, ItemIndex{3}, &menu);  // none: nothing
    VU_Func::setEnabledItem(false, ItemTag{99}, nullptr);
    EXPECT_TRUE(a->isEnabled());
    EXPECT_FALSE(b->isEnabled());
    EXPECT_FALSE(c->isEnabled());

    std::vector<std::string> log;
    // Two actions are set on the same item before it is triggered. If the first stayed connected,
    // the log would hold two entries.
    VU_Func::setAction([&](QAction* item) { log.push_back("first " + item->text().toStdString()); }, 0,
                       &menu);
    VU_Func::setAction([&](QAction* item) { log.push_back("second " + item->text().toStdString()); }, 0,
                       &menu);
    a->trigger();
    EXPECT_EQ(log, std::vector<std::string>{"second A"}) << "the new action replaces the old";
    // After the empty action a trigger has nothing to call, so the log stays at one entry.
    VU_Func::setAction({}, 0, &menu);
    a->trigger();
    EXPECT_EQ(log.size(), 1u);

    // A QAction that is not checkable reports unchecked whatever is set, so B being checked also
    // shows that the call made it checkable.
    VU_Func::menu(&menu, 11, 10, 12);
    EXPECT_FALSE(a->isChecked());
    EXPECT_TRUE(b->isChecked());
    EXPECT_FALSE(c->isChecked());
    // Only tags 10 and 11 are visited and neither equals 12, so B loses its mark. C is not visited
    // and gains none.
    VU_Func::menu(&menu, 12, 10, 11);  // 12 lies outside the range: left as it is
    EXPECT_FALSE(b->isChecked());
    EXPECT_FALSE(c->isChecked());
}

TEST(VuFuncMenus, PopupItemsAreAddedAndChangedPartByPart) {
    QComboBox popup;
    const QIcon red(filled(16, Qt::red));
    VU_Func::addMenuItem(&popup, "To file", -1);  // a negative tag is a tag too
    VU_Func::addMenuItem(&popup, "Mail", 0, red, QStringLiteral("SendriftMail.plugin"));
    // The missing tag has to be told apart from tag 0, which "Mail" carries: toInt would give 0
    // for both, so the check below asks whether the data is valid.
    VU_Func::addMenuItem(&popup, "Untagged");
    VU_Func::addMenuItem(nullptr, "x", 1);
    ASSERT_EQ(popup.count(), 3);
    EXPECT_EQ(popup.itemData(0, VU_Func::kItemTagRole).toInt(), -1);
    EXPECT_EQ(popup.itemData(1, VU_Func::kItemObjectRole).toString(), "SendriftMail.plugin");
    EXPECT_FALSE(popup.itemData(2, VU_Func::kItemTagRole).isValid());

    // Tag -1 finds the first item, so a negative value is searched for like any other and does not
    // mean "no tag".
    VU_Func::changeMenuItem(&popup, "Chosen folder", ItemTag{-1});
    EXPECT_EQ(popup.itemText(0), "Chosen folder");
    // Only the object is given here; the title and image set by addMenuItem have to survive.
    VU_Func::changeMenuItem(&popup, QString(), ItemIndex{1}, {}, QStringLiteral("Other.plugin"));
    EXPECT_EQ(popup.itemText(1), "Mail") << "a null title leaves the title";
    EXPECT_FALSE(popup.itemIcon(1).isNull()) << "a null image leaves the image";
    EXPECT_EQ(popup.itemData(1, VU_Func::kItemObjectRole).toString(), "Other.plugin");
    // Neither tag 42 nor index 3 exists among the three items, and the last item must not be
    // changed in their place.
    VU_Func::changeMenuItem(&popup, "none", ItemTag{42});
    VU_Func::changeMenuItem(&popup, "none", ItemIndex{3});
    EXPECT_EQ(popup.itemText(2), "Untagged");
}

TEST(VuFuncViews, EnablingReachesEveryViewAndSelectionChecksOneButton) {
    QWidget root;
    auto* box = new QWidget(&root);
    auto* field = new QLabel("x", box);
    // In Qt a child disabled explicitly stays disabled when its parent is enabled again. The label
    // can only come back if the call sets each view itself, not just the root.
    field->setEnabled(false);  // disabled on its own
    VU_Func::setEnabled(false, &root);
    EXPECT_FALSE(box->isEnabled());
    VU_Func::setEnabled(true, &root);
    EXPECT_TRUE(field->isEnabled());
    VU_Func::setEnabled(true, nullptr);

    auto* one = new QCheckBox(&root);
    // This button sits one level deeper than the others, so the search by tag has to go below the
    // direct children.
    auto* two = new QCheckBox(box);
    auto* three = new QRadioButton(&root);
    ztq::setTag(one, 1);
    ztq::setTag(two, 2);
    ztq::setTag(three, 3);
    VU_Func::view(&root, 2, 1, 3);
    EXPECT_FALSE(one->isChecked());
    EXPECT_TRUE(two->isChecked());
    EXPECT_FALSE(three->isChecked());
    // Moving the selection from 2 to 1 has to clear the button checked by the previous call as
    // well as check the new one.
    VU_Func::view(&root, 1, 1, 3);
    EXPECT_TRUE(one->isChecked());
    EXPECT_FALSE(two->isChecked());
}

TEST(VuFuncBlocks, ABlockRunsAfterItsDelayInItsModes) {
    std::vector<std::string> log;
    VU_Func::dispatchBlock([&] { log.push_back("now"); });
    // An empty block is accepted and leaves no entry in the log.
    VU_Func::dispatchBlock({});
    // Even with a delay of zero the block waits for the run loop, which first runs inside the
    // modal scope below.
    VU_Func::performBlock([&] { log.push_back("default"); }, 0ms);
    {
        // While this scope lives the loop serves the modal mode. The default block was queued
        // earlier and is already due, yet only the one registered for the modal mode runs.
        ztq::ModalRunScope modal;
        VU_Func::performBlock([&] { log.push_back("modal"); }, 0ms, ztq::kModalPanelRunMode);
        ztq::mainRunLoop().runFor(50ms);
        EXPECT_EQ(log, (std::vector<std::string>{"now", "modal"})) << "default-mode work waits for the panel";
    }
    // The scope has ended, so the pending default block gets its turn: it was held back, not
    // dropped.
    ztq::mainRunLoop().runFor(50ms);
    EXPECT_EQ(log, (std::vector<std::string>{"now", "modal", "default"}));
}

TEST(QmkUtilsViews, AddingRemovingAndHidingKeepFramesAndOnlyTouchDirectChildren) {
    QWidget parent, other;
    ViewFrames::setFrame(&parent, RectU{0, 0, 300, 200});
    QWidget view;
    ViewFrames::setFrame(&view, RectU{10, 20, 50, 40});
    // Frames count y from the bottom. In a parent 200 high, a view 40 high at y 20 has its top 140
    // below the parent's top in Qt's coordinates, and that conversion has to give the same frame
    // back.
    QmkUtilsMethod::addViewInParentView(&parent, &view);
    EXPECT_TRUE(QmkUtilsMethod::isAddedView(&parent, &view));
    EXPECT_EQ(ViewFrames::frame(&view), (RectU{10, 20, 50, 40})) << "the y-up frame is kept";
    // Qt leaves a reparented widget hidden until it is shown, so this proves that adding the view
    // also shows it.
    EXPECT_FALSE(view.isHidden());

    QWidget hidden;
    hidden.hide();
    // The null entry is skipped, and the hidden view is added without being shown.
    QmkUtilsMethod::addViewsInParentView(&parent, {&hidden, nullptr});
    EXPECT_TRUE(hidden.isHidden()) << "a view hidden on its own stays hidden";

    QmkUtilsMethod::removeViewInParentView(&other, &view);
    EXPECT_TRUE(QmkUtilsMethod::isAddedView(&parent, &view)) << "not a child of that parent";
    // Removal only detaches: the view lives on with no parent and is not deleted.
    QmkUtilsMethod::removeViewsInParentView(&parent, {&view, &hidden});
    EXPECT_FALSE(QmkUtilsMethod::isAddedView(&parent, &view));
    EXPECT_EQ(view.parentWidget(), nullptr);

    auto* tagged = new QLabel(&parent);
    ztq::setTag(tagged, 4037);
    EXPECT_EQ(QmkUtilsMethod::itemInViewFromTag(&parent, 4037), tagged);
    EXPECT_EQ(QmkUtilsMethod::itemInViewFromTag(&parent, 1), nullptr);
    EXPECT_EQ(QmkUtilsMethod::itemInViewFromTag(nullptr, 4037), nullptr);

    // The null entry in the list is passed over.
    QmkUtilsMethod::setHiddenForViews({tagged, nullptr}, true);
    EXPECT_TRUE(tagged->isHidden());
    QmkUtilsMethod::setHiddenItem(tagged, false);
    EXPECT_FALSE(tagged->isHidden());
}

TEST(QmkUtilsViews, StackingAndFittingThroughTheFrames) {
    QWidget parent;
    ViewFrames::setFrame(&parent, RectU{0, 0, 300, 200});
    auto* a = new QWidget(&parent);
    auto* b = new QWidget(&parent);
    ViewFrames::setFrame(a, RectU{40, 0, 100, 30});
    ViewFrames::setFrame(b, RectU{0, 0, 80, 20});
    // With false the heights are added: 30 + 20 = 50, and the null view adds nothing.
    EXPECT_EQ(QmkUtilsMethod::lengthOfViews({a, b, nullptr}, false), 50);

    // A height of 0 means the summed one, 50. Stacking runs from the top down: `a` gets y 50 - 30
    // = 20 and loses its x of 40, and `b` gets y 20 - 20 = 0.
    QmkUtilsMethod::layoutViews({a, b}, &parent, 0);
    EXPECT_EQ(ViewFrames::frame(&parent), (RectU{0, 0, 300, 50})) << "the summed height, the width kept";
    EXPECT_EQ(ViewFrames::frame(a), (RectU{0, 20, 100, 30})) << "top-left corner";
    EXPECT_EQ(ViewFrames::frame(b), (RectU{0, 0, 80, 20})) << "directly below";
    // A given height is used instead of the sum. The stack still hangs from the top, so `a` moves
    // to 120 - 30 = 90 and the spare room is left at the bottom.
    QmkUtilsMethod::layoutViews({a, b}, &parent, 120);
    EXPECT_EQ(ViewFrames::frame(&parent).height, 120);
    EXPECT_EQ(ViewFrames::frame(a), (RectU{0, 90, 100, 30}));

    // Without a parent the first view stays and the others follow it.
    ViewFrames::setFrame(a, RectU{7, 60, 100, 30});
    // `b` takes the x of `a` and lies directly below it, at 60 - 20 = 40. The former parent is not
    // resized and keeps its 120.
    QmkUtilsMethod::layoutViews({a, b}, nullptr, 0);
    EXPECT_EQ(ViewFrames::frame(&parent).height, 120);
    EXPECT_EQ(ViewFrames::frame(b), (RectU{7, 40, 80, 20}));

    QWidget window;
    ViewFrames::setFrame(&window, RectU{0, 0, 400, 400});
    auto* holder = new QWidget(&window);
    ViewFrames::setFrame(holder, RectU{10, 100, 300, 200});  // top edge at 300
    QWidget content;
    ViewFrames::setFrame(&content, RectU{25, 25, 120, 80});
    // The holder takes the content's size but keeps its top edge: 100 + 200 = 300, so its new y is
    // 300 - 80 = 220. The content's own offset of 25, 25 is reset to zero.
    QmkUtilsMethod::addViewAndFitView(&content, holder);
    EXPECT_EQ(ViewFrames::frame(holder), (RectU{10, 220, 120, 80}));
    EXPECT_EQ(ViewFrames::frame(&content), (RectU{0, 0, 120, 80}));
    EXPECT_EQ(content.parentWidget(), holder);
    content.setParent(nullptr);  // owned by the test
}

TEST(QmkUtilsPictures, MenuIconsCopiesAndDesktopIcons) {
    // Each size has its own colour, so the centre pixel shows which one was used. Here the 16
    // pixel picture exists and has to be taken as it is.
    QIcon twoSizes;
    twoSizes.addPixmap(filled(16, Qt::red));
    twoSizes.addPixmap(filled(32, Qt::blue));
    // No 16 pixel picture here, so the largest, 64 and green, is scaled down rather than the
    // nearer 32 in blue.
    QIcon noSixteen;
    noSixteen.addPixmap(filled(32, Qt::blue));
    noSixteen.addPixmap(filled(64, Qt::green));
    const QIcon single(filled(48, Qt::yellow));

    const QImage fromSixteen = QmkUtilsMethod::imageForMenuIcon(twoSizes).pixmap(16, 16).toImage();
    EXPECT_EQ(fromSixteen.size(), QSize(16, 16));
    EXPECT_EQ(fromSixteen.pixelColor(8, 8), QColor(Qt::red));
    const QIcon fromLargest = QmkUtilsMethod::imageForMenuIcon(noSixteen);
    EXPECT_EQ(fromLargest.availableSizes(), QList<QSize>{QSize(16, 16)});
    EXPECT_EQ(fromLargest.pixmap(16, 16).toImage().pixelColor(8, 8), QColor(Qt::green));
    // Equal cache keys mean the very same icon: with a single size it comes back unscaled.
    EXPECT_EQ(QmkUtilsMethod::imageForMenuIcon(single).cacheKey(), single.cacheKey());
    EXPECT_TRUE(QmkUtilsMethod::imageForMenuIcon(QIcon()).isNull());

    const QPixmap original = filled(8, Qt::magenta);
    const QPixmap copy = QmkUtilsMethod::remakeNewImage(original);
    // A plain QPixmap copy shares its data and its cache key. Different keys with equal pixels
    // show that the picture was really made anew.
    EXPECT_NE(copy.cacheKey(), original.cacheKey());
    EXPECT_EQ(copy.toImage(), original.toImage());
    EXPECT_TRUE(QmkUtilsMethod::remakeNewImage(QPixmap()).isNull());

    ztq::test::TempDir dir;
    ztq::test::writeFile(dir / "page.pdf", "%PDF-1.4\n");
    EXPECT_FALSE(QmkUtilsMethod::fileIcnImage(QString::fromStdString((dir / "page.pdf").string())).isNull());
    // A path with no file gives a null icon, not a generic one.
    EXPECT_TRUE(QmkUtilsMethod::fileIcnImage(QString::fromStdString((dir / "missing").string())).isNull());
    EXPECT_FALSE(QmkUtilsMethod::defaultOSFolderIcnImage().isNull());
}

TEST(QmkUtilsTexts, WidthsLineBreaksTextColoursAndDeviceColours) {
    const QFont font(QStringLiteral("DejaVu Sans"), 13);
    const double plain = QmkUtilsMethod::frameWidthFitString("Scan to PDF", font, 0);
    const double withMargin = QmkUtilsMethod::frameWidthFitString("Scan to PDF", font, 1);
    EXPECT_GT(plain, 0);
    EXPECT_EQ(plain, std::ceil(plain));
    // A margin factor of 1 adds about one line height of the font. The tolerance of 1 is needed
    // because the widths are rounded up to whole numbers.
    EXPECT_NEAR(withMargin - plain, QFontMetricsF(font).height(), 1.0);
    // An empty text or a missing font gives 0, without the margin that was asked for.
    EXPECT_EQ(QmkUtilsMethod::frameWidthFitString("", font, 1), 0);
    EXPECT_EQ(QmkUtilsMethod::frameWidthFitString("x", std::nullopt, 1), 0);

    using QmkUtilsMethod::LineBreakMode;
    // Wrapping and shortening exclude each other: the two wrapping modes never elide, the three
    // truncating ones never wrap, and clipping does neither.
    const struct {
        LineBreakMode mode;
        QTextOption::WrapMode wrap;
        Qt::TextElideMode elide;
    } modes[] = {
        {LineBreakMode::ByWordWrapping, QTextOption::WordWrap, Qt::ElideNone},
        {LineBreakMode::ByCharWrapping, QTextOption::WrapAnywhere, Qt::ElideNone},
        {LineBreakMode::ByClipping, QTextOption::NoWrap, Qt::ElideNone},
        {LineBreakMode::ByTruncatingHead, QTextOption::NoWrap, Qt::ElideLeft},
        {LineBreakMode::ByTruncatingTail, QTextOption::NoWrap, Qt::ElideRight},
        {LineBreakMode::ByTruncatingMiddle, QTextOption::NoWrap, Qt::ElideMiddle},
    };
    for (const auto& m : modes) {
        const QmkUtilsMethod::AttributedText text = QmkUtilsMethod::attrStrForLineBreak("name", m.mode);
        EXPECT_EQ(text.text, "name");
        EXPECT_EQ(text.wrapMode(), m.wrap) << int(m.mode);
        EXPECT_EQ(text.elideMode(), m.elide) << int(m.mode);
    }

    QLabel label("Output");
    // The label itself is not disabled. Its active text colour is replaced by the disabled one,
    // which is why the Active group is read below.
    QmkUtilsMethod::setEnabledForText(false, &label);
    const QColor disabled = QApplication::palette(&label).color(QPalette::Disabled, QPalette::WindowText);
    EXPECT_EQ(label.palette().color(QPalette::Active, QPalette::WindowText), disabled);
    // The reverse case: even the Disabled group now holds the normal active colour, so the text
    // looks enabled in either state.
    QmkUtilsMethod::setEnabledForText(true, &label);
    EXPECT_EQ(label.palette().color(QPalette::Disabled, QPalette::WindowText),
              QApplication::palette(&label).color(QPalette::Active, QPalette::WindowText));
    QWidget plainView;
    const QPalette before = plainView.palette();
    QmkUtilsMethod::setEnabledForText(false, &plainView);
    EXPECT_EQ(plainView.palette(), before) << "a view without a text keeps its colours";

    // A null pointer gives opaque white.
    EXPECT_EQ(QmkUtilsMethod::colorWithDeviceWithComp(nullptr), QColor(255, 255, 255, 255));
    // The four values are red, green, blue and alpha. QColor stores them as 16-bit integers, so
    // 0.5 and 0.25 come back only approximately.
    const float half[] = {1.0f, 0.5f, 0.0f, 0.25f};
    const QColor c = QmkUtilsMethod::colorWithDeviceWithComp(half);
    EXPECT_FLOAT_EQ(c.redF(), 1.0f);
    EXPECT_NEAR(c.greenF(), 0.5f, 1e-3);
    EXPECT_NEAR(c.alphaF(), 0.25f, 1e-3);
    // Values outside 0 to 1 are clamped: 2 becomes full red and -1 becomes no green.
    const float outside[] = {2.0f, -1.0f, 0.0f, 1.0f};
    EXPECT_EQ(QmkUtilsMethod::colorWithDeviceWithComp(outside), QColor(255, 0, 0));
}

TEST(AppMainCntlrAnim, RecordsRunAsOneAnimation) {
    QWidget window;
    ViewFrames::setFrame(&window, RectU{0, 0, 300, 300});
    auto* moving = new QWidget(&window);
    ViewFrames::setFrame(moving, RectU{0, 0, 50, 50});
    auto* fading = new QWidget(&window);
    // The window is shown after its two children were made, so both are visible. Otherwise the
    // check that `fading` is not visible at the end would pass without any fade.
    window.show();

    // A move carries an end frame and no effect, a fade an effect and no end frame; one run has to
    // handle both kinds.
    const qmk::ViewAnimInfo move = qmk::viewAnimInfo(moving, {0, 0, 50, 50}, {100, 20, 80, 50});
    EXPECT_EQ(move.target, moving);
    EXPECT_EQ(move.endFrame, (RectU{100, 20, 80, 50}));
    EXPECT_FALSE(move.effect);
    const qmk::ViewAnimInfo fade = qmk::fadeInOutInfo(false, fading);
    EXPECT_EQ(fade.effect, ztq::ViewAnimation::Fade::Out);
    EXPECT_FALSE(fade.endFrame);

    // The view is deleted while its record still names it. The run has to notice that and skip the
    // record, yet still carry out the other two.
    auto* gone = new QWidget(&window);
    const qmk::ViewAnimInfo lost = qmk::fadeInOutInfo(true, gone);
    delete gone;
    EXPECT_TRUE(qmk::runViewAnimations({move, fade, lost}));
    // The end state is checked straight after the call, with no event loop in between, so the run
    // has to be finished when it returns.
    EXPECT_EQ(ViewFrames::frame(moving), (RectU{100, 20, 80, 50}));
    EXPECT_FALSE(fading->isVisible());
    // False means that nothing was animated: here the only target is gone, and in the next call
    // the start and end frames are equal and no effect is set.
    EXPECT_FALSE(qmk::runViewAnimations({lost}));
    EXPECT_FALSE(qmk::runViewAnimations({qmk::viewAnimInfo(moving, {1, 1, 1, 1}, {1, 1, 1, 1})}));
}
