// The class operations of PanelIBCell: sizes, outline, icons and the panel picture.
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QIcon>
#include <QPainter>

#include <array>
#include <cmath>

#include "AppMainCntlr.h"
#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "OutputServices.h"
#include "PanelIBCell.h"
#include "PanelStatics.h"
#include "QmkUtilsMethod.h"
#include "VuUI.h"
#include "WholeModel.h"
#include "uikit/Fonts.h"
#include "uikit/UiResources.h"

namespace ztq {

namespace {

constexpr uint32_t kFrameGrey = 0xDCDCDC;
constexpr uint32_t kSelectionOrange = 0xFFA200;
constexpr uint32_t kSelectedBackground = 0xFFF9E4;
constexpr uint32_t kTextColour = 0x101010;
// The size an application's desktop icon is drawn at before it is fitted.
constexpr int kIconPixels = 128;
constexpr uint32_t kSecondaryText = 0x707070;

// at() takes any index other than 0 and 1 as large, so it does not reject a wrong size type.
// makePanelSize checks the range 0 to 2 before calling it.
struct Sizes {
    SizeU small, medium, large;
    SizeU at(int a) const { return a == 0 ? small : a == 1 ? medium : large; }
};
constexpr Sizes kPanelSizes{{110, 110}, {140, 140}, {190, 190}};
// The first index is the number of outputs less one and the member is the size type: two outputs
// at size type 1 give kJobSizes[1].medium, 280 x 232.
constexpr std::array<Sizes, 3> kJobSizes{{
    {{210, 110}, {280, 140}, {354, 190}},
    {{210, 188}, {280, 232}, {354, 280}},
    {{210, 266}, {280, 324}, {354, 374}},
}};

using Row = std::array<double, 3>;
// Rows are indexed by size type. The "top" values count down from the picture's upper edge, so the
// drawing code subtracts them from the height to get y-up coordinates.
constexpr Row kIconTopInput{31, 36, 62};
constexpr Row kIconTopOutput{31, 36, 52};  // also the jobs' outTop
constexpr Row kTitleInsetPanel{7, 7, 16};
constexpr Row kTitleInsetJob{22, 64, 68};
constexpr Row kTitleTop{12, 15, 22};
constexpr Row kSide{18, 41, 52};
constexpr Row kGap{10, 24, 24};
// The first index is the number of outputs less one, the second the size type. With three outputs
// the input stands level with the middle one: at size type 1 that icon's top is 36 + 68 + 24 =
// 128.
constexpr std::array<Row, 3> kInTop{{{31, 36, 52}, {70, 89, 105}, {109, 128, 144}}};
constexpr std::array<Row, 3> kArrowTop{{{55, 60, 76}, {95, 114, 130}, {134, 153, 169}}};

const char* const kPluginDefaultIcon = "icn_plugin.icns";
const char* const kFolderDefaultIcon = "icn_folder.icns";

const qmk::OutputServices* outputServices() {
    return qmk::OutputServices::current();
}

// The result is empty when there is no current OutputServices. Callers read it with std::get_if,
// so a value of another type counts as missing rather than throwing.
std::optional<qmk::PluginValue> pluginValue(const std::string& pluginID, int type) {
    const qmk::OutputServices* services = outputServices();
    return services ? services->valueForPluginIDWithType(pluginID, type) : std::nullopt;
}

QImage fitted(const QImage& image) {
    if (image.isNull()) {
        return {};
    }
    const SizeU size = QmkUtilsMethod::resizeKeepRatio({double(image.width()), double(image.height())},
                                                       {PanelIBCell::kIconSide, PanelIBCell::kIconSide});
    // A side that rounds to 0, such as 0.34, is raised to 1. The ratio is already settled here,
    // which is why the scaling below ignores it and hits this exact size.
    const QSize target(std::max(1, int(std::lround(size.width))), std::max(1, int(std::lround(size.height))));
    if (target == image.size()) {
        return image;
    }
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// The icon for `path` from the cache, else `load` fitted and cached. The defaults and
// empty paths are never cached.
template <class Load>
QImage cachedIcon(const std::string& path, Load load) {
    // The reference is still used after load() returns, so a load function must not clear the
    // cache.
    auto& cache = PanelStatics::shared().iconCache;
    if (!cache) {
        cache.emplace();
    }
    if (auto it = cache->find(path); it != cache->end()) {
        return it->second;
    }
    QImage icon = fitted(load());
    // A failed load is not remembered, so the next request for the same path tries again.
    if (!icon.isNull()) {
        cache->emplace(path, icon);
    }
    return icon;
}

// Without a path there is no key to cache under, so the model's own icon is fitted anew on each
// call.
QImage iconByPath(const std::string& path, const qmk::PanelModel& model) {
    if (path.empty()) {
        return fitted(model.dispIcon());
    }
    // An application chosen as a panel's icon shows the icon the desktop gives it.
    const QFileInfo info(QString::fromStdString(path));
    if (info.suffix().compare(QLatin1String("app"), Qt::CaseInsensitive) == 0) {
        return cachedIcon(path, [&] {
            const QIcon icon = QFileIconProvider().icon(info);
            return icon.isNull() ? QImage() : icon.pixmap(kIconPixels, kIconPixels).toImage();
        });
    }
    // The key is the path alone. Models with the same path share one picture, and a cached path is
    // not loaded again until clearIconCache.
    return cachedIcon(path, [&] { return model.dispIcon(); });
}

// An output without a valid plug-in shows the badge. A valid plug-in shows it only when its
// setting is a bool that is true; a missing value or another type means no badge.
bool showsFileFormatBadge(const qmk::OutputModel& output) {
    if (!output.isValidPlugin()) {
        return true;
    }
    const auto value = pluginValue(output.pluginID(), qmk::OutputServices::kShowFileTypeSetting);
    const bool* on = value ? std::get_if<bool>(&*value) : nullptr;
    return on != nullptr && *on;
}

QColor rgb(uint32_t value) {
    return colorWithDeviceRGB(value);
}

// One picture being painted: W x H with y up; every y-up rectangle reaches Qt here.
class PanelPicture {
public:
    // The image is built from the parameter because W and H are declared after it and are not set
    // yet. Its pixel size is rounded up, so a fractional size is not cut off.
    explicit PanelPicture(SizeU size)
        : mImage(int(std::ceil(size.width)), int(std::ceil(size.height)),
                 QImage::Format_ARGB32_Premultiplied),
          W(size.width),
          H(size.height) {
        // A new QImage has undefined pixels. Clearing it also leaves the area outside the rounded
        // outline transparent.
        mImage.fill(Qt::transparent);
        p.begin(&mImage);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    }
    // Has to run before the object goes away: mImage is declared after p and so is destroyed
    // first, and a painter must not outlive its image.
    QImage finish() {
        p.end();
        return mImage;
    }

    QRectF qt(const RectU& r) const { return r.toQt(H); }
    // Maps y to H - y: in a picture 140 high the point (10, 100) becomes (10, 40). Only
    // coordinates are flipped, not the painter, so text and images stay upright.
    QPainterPath qt(const QPainterPath& yUp) const { return QTransform(1, 0, 0, -1, 0, H).map(yUp); }

    void fillOutline(const RectU& r, uint32_t colour) {
        p.fillPath(qt(PanelIBCell::contentsPathWithFrame(r)), rgb(colour));
    }
    // x and y give the lower left corner, and the image is drawn at its own pixel size.
    void image(const QImage& image, double x, double y) {
        if (image.isNull()) {
            return;
        }
        p.save();
        p.drawImage(qt(RectU{x, y, double(image.width()), double(image.height())}), image);
        p.restore();
    }
    // Centred in a 68 x 68 box.
    RectU iconInBox(const QImage& icon, double boxX, double boxY) {
        const double x = boxX + (PanelIBCell::kIconSide - icon.width()) / 2;
        const double y = boxY + (PanelIBCell::kIconSide - icon.height()) / 2;
        image(icon, x, y);
        return {x, y, double(icon.width()), double(icon.height())};
    }
    void text(const QString& s, const RectU& r, const QFont& font, uint32_t colour, Qt::Alignment align) {
        if (s.isEmpty()) {
            return;
        }
        p.save();
        p.setFont(font);
        p.setPen(rgb(colour));
        const QRectF q = qt(r);
        p.drawText(q, int(align | Qt::AlignVCenter),
                   QFontMetricsF(font).elidedText(s, Qt::ElideRight, q.width()));
        p.restore();
    }

    QPainter p;

private:
    QImage mImage;

public:
    const double W;
    const double H;
};

// With centredUnder the given x and y are replaced by a place below `icon`; otherwise `icon` is
// not read and may be empty.
void drawOutputBadge(PanelPicture& pic, const qmk::OutputModel& output, double x, double y, bool centredUnder,
                     const RectU& icon) {
    if (!showsFileFormatBadge(output)) {
        return;
    }
    const QImage badge = output.dispFileFormatImage();
    if (badge.isNull()) {
        return;
    }
    if (centredUnder) {
        x = icon.x + (icon.width - badge.width()) / 2;
        // y grows upwards, so subtracting leaves a gap of 1 below the icon: an icon at y 36 puts a
        // badge 10 high at y 25.
        y = icon.y - 1 - badge.height();
    }
    pic.image(badge, x, y);
}

// The model must be an input or an output, as `output` is dereferenced whenever `input` is null.
// contentsForPanel sends jobs to drawJob instead. `a` is the size type and indexes the rows, so it
// must be 0 to 2.
void drawPanel(PanelPicture& pic, const qmk::PanelModel& model, int a) {
    const double W = pic.W;
    const double H = pic.H;
    const auto* input = dynamic_cast<const qmk::InputModel*>(&model);
    const auto* output = dynamic_cast<const qmk::OutputModel*>(&model);
    const QImage icon = input ? PanelIBCell::getInputIcon(*input) : PanelIBCell::getOutputIcon(*output);
    const double iconTop = input ? kIconTopInput[a] : kIconTopOutput[a];
    // For an input at size type 1 the box lands at x = (140 - 68) / 2 = 36 and y = 140 - 36 - 68 =
    // 36.
    pic.iconInBox(icon, (W - PanelIBCell::kIconSide) / 2, H - iconTop - PanelIBCell::kIconSide);
    if (a >= 1) {
        VuUI::drawRoundedButtonWithFrame(pic.p, {W - 36, 4, 32, 32}, 0);
    }
    if (output && a >= 1) {
        drawOutputBadge(pic, *output, 9, 9, false, {});
    }
    if (output && a == 2 && output->isValidPlugin()) {
        // The description is drawn only if the plug-in supplies a string. Its width of 158 equals
        // the title's at this size, 190 - 2 * 16, so the two line up.
        const auto value = pluginValue(output->pluginID(), qmk::OutputServices::kDescription);
        if (const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr) {
            pic.text(QString::fromStdString(*text), {(W - 158) / 2, 45, 158, 18}, systemFont(13), kTextColour,
                     Qt::AlignHCenter);
        }
    }
    if (input && a == 2) {
        pic.text(QString::fromStdString(input->dispPaperSize()), {9, 7, 135, 16}, boldSystemFont(12),
                 kSecondaryText, Qt::AlignLeft);
        pic.image(input->dispReaderSideIcon(), 9, 26);
        pic.image(input->dispDeskewIcon(), 39, 26);
        pic.image(input->dispRecognizeDirectionIcon(), 69, 26);
    }
}

// Needs one to three outputs, because n - 1 indexes the position tables. makePanelSize gives 0 x 0
// for other counts, and contentsForPanel then returns before reaching this.
void drawJob(PanelPicture& pic, const qmk::JobModel& job, int a) {
    const double W = pic.W;
    const double H = pic.H;
    const std::size_t n = job.jobOutputModel_List().size();
    if (!job.jobInputModel_List().empty() && job.jobInputModel_List().front()) {
        pic.iconInBox(PanelIBCell::getInputIcon(*job.jobInputModel_List().front()), kSide[a],
                      H - kInTop[n - 1][a] - PanelIBCell::kIconSide);
    }
    // k counts the icons drawn, not the list entries, so an output without an icon leaves no hole
    // in the column.
    int k = 0;
    for (const auto& output : job.jobOutputModel_List()) {
        const QImage icon = output ? PanelIBCell::getOutputIcon(*output) : QImage();
        if (icon.isNull()) {
            continue;
        }
        const double m = std::max(icon.width(), icon.height());
        // The column runs downwards. With two outputs at size type 1 and icons 68 high, the boxes
        // start at y = 232 - 36 - 68 = 128 and 232 - 36 - 136 - 24 = 36.
        const double boxY = H - kIconTopOutput[a] - (k + 1) * m - k * kGap[a];
        const RectU drawn = pic.iconInBox(icon, W - kSide[a] - PanelIBCell::kIconSide, boxY);
        if (a >= 1) {
            // `output` is not null here, since a null entry gave a null icon and was skipped
            // above.
            drawOutputBadge(pic, *output, 0, 0, true, drawn);
        }
        ++k;
    }
    const QImage arrow = imageNamed("panel_jobarrow.png").toImage();
    pic.image(arrow, (W - arrow.width()) / 2, H - kArrowTop[n - 1][a] - arrow.height());
    // A status of -1 leaves the scan button out. Another status that is not a single button's bit
    // still draws the picture, but its number text is empty and text() then paints nothing.
    if (a >= 1 && job.scanBtnStatus() != -1) {
        const QImage scan = imageNamed("panel_scan.png").toImage();
        pic.image(scan, 6, H - 6 - scan.height());
        if (qmk::AppMainCntlr::isSupportedMultiDeviceBtns()) {
            pic.text(PanelIBCell::buttonNumberText(job.scanBtnStatus()),
                     {scan.width() + 6.0, H - 6 - scan.height() - 3, 20, 26}, boldSystemFont(21),
                     kSecondaryText, Qt::AlignHCenter);
        }
    }
    if (a == 2) {
        // The offsets inside the picture must agree with the frames PanelIBCell reports for its
        // hover buttons, or the live button appears beside the painted one.
        VuUI::drawImageButtonWithFrame(pic.p, {9, 6, 36, 30},
                                       drawflags::withStyle(job.isContinueScan() ? drawflags::kOn : 0, 10));
        VuUI::drawImageButtonWithFrame(pic.p, {52, 6, 36, 30},
                                       drawflags::withStyle(job.isImageProcess() ? drawflags::kOn : 0, 11));
    }
    if (a >= 1) {
        VuUI::drawRoundedButtonWithFrame(pic.p, {W - 36, 4, 32, 32}, 0);
    }
}

}  // namespace

// A size of 0 x 0 means that there is nothing to draw: a null model, a size type outside 0 to 2,
// an unknown panel type, or a job without one to three outputs. contentsForPanel and titleLayout
// rely on this as their only check of the arguments.
SizeU PanelIBCell::makePanelSize(const qmk::PanelModel* model, int sizeType) {
    if (model == nullptr || sizeType < 0 || sizeType > 2) {
        return {0, 0};
    }
    switch (panelTypeOf(model)) {
        case 0:
        case 1:
            return kPanelSizes.at(sizeType);
        case 2: {
            const std::size_t n = static_cast<const qmk::JobModel*>(model)->jobOutputModel_List().size();
            return n >= 1 && n <= 3 ? kJobSizes[n - 1].at(sizeType) : SizeU{0, 0};
        }
        default:
            return {0, 0};
    }
}

// Runs from the lower left along the bottom edge and round. The lower right corner has radius 19
// and the others 4. The sides should be at least 23, the sum of both radii, or the bottom and
// right edges would run backwards.
QPainterPath PanelIBCell::contentsPathWithFrame(const RectU& r) {
    // Control points lie 0.553 of the radius from each corner's end points.
    constexpr double k = 0.553;
    const double x = r.x, y = r.y, w = r.width, h = r.height;
    const double s = 4, b = 19;
    QPainterPath path;
    path.moveTo(x + s, y);
    path.lineTo(x + w - b, y);
    path.cubicTo(x + w - b + k * b, y, x + w, y + b - k * b, x + w, y + b);
    path.lineTo(x + w, y + h - s);
    path.cubicTo(x + w, y + h - s + k * s, x + w - s + k * s, y + h, x + w - s, y + h);
    path.lineTo(x + s, y + h);
    path.cubicTo(x + s - k * s, y + h, x, y + h - s + k * s, x, y + h - s);
    path.lineTo(x, y + s);
    path.cubicTo(x, y + s - k * s, x + s - k * s, y, x + s, y);
    path.closeSubpath();
    return path;
}

// Paints from back to front: frame, background, icons and buttons, then the title. The model may
// be null, as makePanelSize then gives an empty size and the function returns a null image.
QImage PanelIBCell::contentsForPanel(const qmk::PanelModel* model, int sizeType) {
    const SizeU size = makePanelSize(model, sizeType);
    if (size.width <= 0 || size.height <= 0) {
        return {};
    }
    PanelPicture pic(size);
    const bool selected = model->isSelected();
    const RectU whole{0, 0, size.width, size.height};
    pic.fillOutline(whole, selected ? kSelectionOrange : kFrameGrey);
    // The background covers all but the rim of the frame colour beneath it, so the inset is the
    // border's width: 2 when selected, otherwise 1.
    const double inset = selected ? 2 : 1;
    pic.fillOutline(whole.insetBy(inset, inset), selected ? kSelectedBackground : 0xFFFFFF);

    const int type = panelTypeOf(model);
    if (type == 2) {
        drawJob(pic, *static_cast<const qmk::JobModel*>(model), sizeType);
    } else {
        drawPanel(pic, *model, sizeType);
    }
    if (const qmk::WholeModel* titled = model->wholeModel()) {
        const RectU t = titleLayout(model, sizeType);
        const RectU r{std::floor(t.x), std::floor(t.y), std::ceil(t.width), t.height};
        pic.text(QString::fromStdString(titled->title()), r, systemFont(16), kTextColour, Qt::AlignHCenter);
    }
    return pic.finish();
}

// The rectangle is relative to the picture, with y up. A job with two outputs at size type 2 gives
// x 68, y 280 - 22 - 19 = 239 and width 354 - 2 * 68 = 218.
RectU PanelIBCell::titleLayout(const qmk::PanelModel* model, int sizeType) {
    const SizeU size = makePanelSize(model, sizeType);
    if (size.width <= 0 || size.height <= 0) {
        return {};
    }
    const double inset = (panelTypeOf(model) == 2 ? kTitleInsetJob : kTitleInsetPanel)[sizeType];
    return {inset, size.height - kTitleTop[sizeType] - 19, size.width - 2 * inset, 19};
}

// The stored picture is a snapshot of selection, title and toggles, so call this again after
// changing one of them. If nothing can be drawn, the model keeps its previous picture and size
// type.
void PanelIBCell::createPanelImage(qmk::PanelModel* model, int sizeType) {
    QImage image = contentsForPanel(model, sizeType);
    if (image.isNull()) {
        return;
    }
    model->setDispImage(std::move(image));
    model->setPanelSizeType(sizeType);
}

QImage PanelIBCell::getInputIcon(const qmk::InputModel& input) {
    const qmk::WholeModel* whole = input.wholeModel();
    const std::string path = !whole                      ? std::string()
                             : whole->useAlternateIcon() ? whole->alternateIconPath()
                                                         : whole->iconPath();
    return iconByPath(path, input);
}

// An alternate icon wins over the plug-in's icon, which wins over the plain path. Whatever the
// branch, a null result falls through to the default picture for a plug-in or a folder.
QImage PanelIBCell::getOutputIcon(const qmk::OutputModel& output) {
    const qmk::WholeModel* whole = output.wholeModel();
    QImage icon;
    if (whole && whole->useAlternateIcon()) {
        icon = iconByPath(whole->alternateIconPath(), output);
    } else if (output.isValidPlugin()) {
        const auto value = pluginValue(output.pluginID(), qmk::OutputServices::kIcon);
        const std::string* path = value ? std::get_if<std::string>(&*value) : nullptr;
        if (path && !path->empty()) {
            icon = cachedIcon(*path, [&] { return qmk::WholeModel::iconImageWithPath(*path); });
        }
    } else {
        icon = iconByPath(whole ? whole->iconPath() : std::string(), output);
    }
    if (icon.isNull()) {
        icon = fitted(qmk::WholeModel::iconImageWithPath(output.isValidPlugin() ? kPluginDefaultIcon
                                                                                : kFolderDefaultIcon));
    }
    return icon;
}

// Drops the whole map; cachedIcon creates a new one on its next call.
void PanelIBCell::clearIconCache() {
    PanelStatics::shared().iconCache.reset();
}

// The status holds one bit per button: 8 is 1 << 3 and gives "4". Values with no bit or several
// bits, such as 0 or 3, and -1 give an empty text.
QString PanelIBCell::buttonNumberText(int scanBtnStatus) {
    for (int i = 0; i < 9; ++i) {
        if (scanBtnStatus == (1 << i)) {
            return QString::number(i + 1);
        }
    }
    return {};
}

}  // namespace ztq
