// Draws the kit's pictures (button images, spinner frames, badges) as PNGs under their
// resource names into the folder given; run at build time.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// A plain substring test, so a key matches anywhere in the name. Keys must be chosen so that they
// do not turn up in unrelated names.
bool has(const std::string& s, const char* part) {
    return s.find(part) != std::string::npos;
}

// The state suffix is tested together with ".png", so it counts only at the end of the name:
// btn_arrow_R_G.png is light grey from its _G, and the _R has no effect. A name without a known
// suffix gets the dark grey.
QColor tint(const std::string& name) {
    if (has(name, "_G.png"))
        return QColor(0xBBBBBB);
    if (has(name, "_O.png"))
        return QColor(0xFFA200);
    if (has(name, "_C.png"))
        return QColor(0x222222);
    if (has(name, "_S.png"))
        return QColor(0x60B699);
    return QColor(0x555555);
}

// Strokes an open chevron in the colour of the painter's current pen, so the caller sets that
// first. The size comes from the width of r alone. For a 24 by 24 button r is 20 wide and centred
// on 12, 12, so s is 5 and the right arrow runs from 9.5, 7 to the tip at 17, 12 and back to 9.5,
// 17.
void arrow(QPainter& p, QRectF r, bool right) {
    QPainterPath path;
    const double cx = r.center().x(), cy = r.center().y(), s = r.width() / 4;
    path.moveTo(cx + (right ? -s / 2 : s / 2), cy - s);
    path.lineTo(cx + (right ? s : -s), cy);
    path.lineTo(cx + (right ? -s / 2 : s / 2), cy + s);
    p.strokePath(path, QPen(p.pen().color(), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

// Fills without an outline and takes its colour as an argument, so the painter's pen and brush
// play no part.
void fillShape(QPainter& p, std::initializer_list<QPointF> points, const QColor& c) {
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(points)));
    path.closeSubpath();
    p.fillPath(path, c);
}

// The two points must differ, since the direction is divided by their distance. Leaves the painter
// with its own 1.5 wide pen.
void doubleArrow(QPainter& p, QPointF a, QPointF b, const QColor& c) {
    p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(a, b);
    // d is the unit vector from a to b and n is perpendicular to it. Each head is 22% of the line
    // long and reaches 0.7 of that to either side.
    const QPointF d = (b - a) / std::hypot(b.x() - a.x(), b.y() - a.y());
    const QPointF n(-d.y(), d.x());
    const double s = std::hypot(b.x() - a.x(), b.y() - a.y()) * 0.22;
    // The sign turns the head round at a, so both point outwards. With a at 1.28 and b at 14.72 on
    // a level line, s is about 2.96 and the heads have their bases near 4.24 and 11.76.
    for (const auto& [tip, dir] : {std::pair{a, -1.0}, std::pair{b, 1.0}}) {
        fillShape(p, {tip, tip - dir * d * s + n * s * 0.7, tip - dir * d * s - n * s * 0.7}, c);
    }
}

void exclamation(QPainter& p, double cx, double top, double bottom, double dot, int w) {
    p.setPen(QPen(Qt::white, w * 0.1, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(cx, top), QPointF(cx, bottom));
    // With a round cap a point is drawn as a disc as wide as the pen. Adding half the pen width
    // makes dot the top edge of the disc: at w 48 and dot 36.48 the pen is 4.8 wide and the centre
    // lies at 38.88.
    p.drawPoint(QPointF(cx, dot + w * 0.05));
}

// The first branch whose key occurs in the name decides the picture, so a new key has to be
// checked against the branches above it. Measures are mostly fractions of w and h, which lets one
// branch serve several sizes.
QImage draw(const std::string& name, int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it has to be cleared before painting.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = tint(name);
    p.setPen(QPen(c, 2));
    // The inset of 2 keeps a 2 wide outline along r inside the image.
    const QRectF r(2, 2, w - 4, h - 4);
    const double cx = w / 2.0, cy = h / 2.0;
    if (has(name, "anim_spinnder")) {
        // The prefix is 13 characters long and stoi stops at the dot, so anim_spinnder7.png gives
        // 7. The name must start with the prefix and have digits after it, or stoi throws.
        const int n = std::stoi(name.substr(13));
        for (int i = 0; i < 12; ++i) {
            // Twelve spokes 30 degrees apart; the -90 puts spoke 0 at the top, and as y grows
            // downwards they go round clockwise.
            const double a = (i * 30.0 - 90.0) * M_PI / 180.0;
            QColor seg(0x555555);
            // Spoke n is opaque and those behind it fade. In frame 3, spoke 3 has alpha 1, spoke 2
            // about 0.93 and spoke 4, the oldest, about 0.22. Adding 12 before the modulo keeps
            // negative differences in range.
            seg.setAlphaF(static_cast<float>(
                0.15 + 0.85 * ((i - n + 12) % 12 == 0 ? 1.0 : ((12 - (n - i + 12) % 12) / 12.0))));
            p.setPen(QPen(seg, 2.5, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(cx + std::cos(a) * w * 0.22, cy + std::sin(a) * h * 0.22),
                       QPointF(cx + std::cos(a) * w * 0.42, cy + std::sin(a) * h * 0.42));
        }
    } else if (has(name, "arrow_R") || has(name, "select_next")) {
        arrow(p, r, true);
    } else if (has(name, "arrow_L") || has(name, "select_prev")) {
        arrow(p, r, false);
    } else if (has(name, "plus") || has(name, "output_add")) {
        p.drawLine(QPointF(cx, h * 0.25), QPointF(cx, h * 0.75));
        p.drawLine(QPointF(w * 0.25, cy), QPointF(w * 0.75, cy));
    } else if (has(name, "output_del") || has(name, "delete") || has(name, "close")) {
        p.drawLine(QPointF(w * 0.3, h * 0.3), QPointF(w * 0.7, h * 0.7));
        p.drawLine(QPointF(w * 0.7, h * 0.3), QPointF(w * 0.3, h * 0.7));
    } else if (has(name, "drop") || has(name, "output_down")) {
        fillShape(p, {QPointF(w * 0.25, h * 0.35), QPointF(w * 0.75, h * 0.35), QPointF(cx, h * 0.7)}, c);
    } else if (has(name, "expandor")) {
        // The disclosure triangle points right; the button turns it down when open.
        fillShape(p, {QPointF(w * 0.3, h * 0.2), QPointF(w * 0.78, cy), QPointF(w * 0.3, h * 0.8)}, c);
    } else if (has(name, "output_up")) {
        fillShape(p, {QPointF(w * 0.25, h * 0.65), QPointF(w * 0.75, h * 0.65), QPointF(cx, h * 0.3)}, c);
    } else if (has(name, "grid") || has(name, "select_all") || has(name, "select_even") ||
               has(name, "select_odd") || has(name, "thumbnail")) {
        const int cells = has(name, "thumbnail") ? 1 : 2;
        const double cw = (w * 0.6) / cells;
        for (int i = 0; i < cells * cells; ++i) {
            // Cells count from 0 but stand for positions from 1, so "even" fills i = 1 and 3, the
            // right column, and "odd" fills 0 and 2, the left one.
            const bool filled = has(name, "select_all") || (has(name, "even") && i % 2 == 1) ||
                                (has(name, "odd") && i % 2 == 0);
            // At 24 by 24 with two cells a side cw is 7.2, so cell 3 starts at 13, 13 and is 5.2
            // square. The 1 and the 2 leave a gap for the outlines.
            const QRectF cell(w * 0.2 + (i % cells) * cw + 1, h * 0.2 + (i / cells) * cw + 1, cw - 2, cw - 2);
            if (filled)
                p.fillRect(cell, c);
            p.drawRect(cell);
        }
    } else if (has(name, "zoom_fit")) {
        p.drawRect(QRectF(w * 0.25, h * 0.25, w * 0.5, h * 0.5));
        arrow(p, QRectF(w * 0.4, 0, w * 0.6, h), true);
    } else if (has(name, "rot")) {
        // QPainter takes arc angles in sixteenths of a degree, counter-clockwise from three
        // o'clock. Both arcs span 270 degrees; rotL leaves its gap from 300 to 30 degrees, rotR
        // from 60 to 150.
        p.drawArc(QRectF(w * 0.25, h * 0.25, w * 0.5, h * 0.5), has(name, "rotL") ? 30 * 16 : 150 * 16,
                  270 * 16);
    } else if (has(name, "edit") || has(name, "delayedit")) {
        p.drawLine(QPointF(w * 0.3, h * 0.7), QPointF(w * 0.7, h * 0.3));
    } else if (has(name, "continue")) {
        arrow(p, r, true);
        arrow(p, QRectF(r.x() - w * 0.15, r.y(), r.width(), r.height()), true);
    } else if (has(name, "TPL_DragMouse") || has(name, "trim_grip")) {
        // Cursors and the move grip: double arrows along the drag directions.
        const double e = w * 0.42;
        // Draws one double arrow through the centre along d. Both axes scale with w, so it suits
        // square pictures.
        const auto both = [&](QPointF d) {
            doubleArrow(p, QPointF(cx - d.x() * e, cy - d.y() * e), QPointF(cx + d.x() * e, cy + d.y() * e),
                        c);
        };
        if (has(name, "Cross") || has(name, "grip")) {
            both({1, 0});
            both({0, 1});
        } else if (has(name, "MouseH")) {
            both({1, 0});
        } else if (has(name, "MouseV")) {
            both({0, 1});
        } else if (has(name, "ULtoBR")) {
            // The 0.7 is close to the sine of 45 degrees, so diagonals come out about as long as
            // the level arrows. With y downwards, equal signs run from upper left to lower right.
            both({0.7, 0.7});
        } else {
            both({0.7, -0.7});
        }
    } else if (has(name, "skewcorsour") || has(name, "deskew_grip")) {
        // The angle cursor and grip: an arc with arrow heads at both ends.
        const QRectF arc(w * 0.12, h * 0.2, w * 0.76, h * 1.1);
        QPainterPath path;
        // Without this move arcTo would first draw a line from the origin to the start of the arc.
        // The negative sweep goes clockwise over the top.
        path.arcMoveTo(arc, 150);
        path.arcTo(arc, 150, -120);
        p.strokePath(path, QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
        for (const double deg : {150.0, 30.0}) {
            // This path is never drawn; it only serves to find the point on the ellipse at that
            // angle.
            QPainterPath tip;
            tip.arcMoveTo(arc, deg);
            const QPointF at = tip.currentPosition();
            // Mirrors the head's x offsets between the left end and the right end.
            const double dir = deg > 90 ? 1 : -1;
            fillShape(p,
                      {at + QPointF(-dir * 1, -h * 0.22), at + QPointF(dir * w * 0.12, h * 0.02),
                       at + QPointF(-dir * w * 0.08, h * 0.12)},
                      c);
        }
    } else if (has(name, "bmp_caution")) {
        // This branch and several below use fixed colours, so a suffix in the name would not
        // change them.
        fillShape(p, {QPointF(cx, h * 0.08), QPointF(w * 0.95, h * 0.9), QPointF(w * 0.05, h * 0.9)},
                  QColor(0xFFA200));
        exclamation(p, cx, h * 0.32, h * 0.62, h * 0.76, w);
    } else if (has(name, "bmp_success")) {
        // Shown with critical messages: a round stop mark.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xD9443B));
        p.drawEllipse(r);
        exclamation(p, cx, h * 0.2, h * 0.6, h * 0.76, w);
    } else if (has(name, "jobarrow")) {
        fillShape(p,
                  {QPointF(w * 0.1, h * 0.35), QPointF(w * 0.55, h * 0.35), QPointF(w * 0.55, h * 0.1),
                   QPointF(w * 0.95, h * 0.5), QPointF(w * 0.55, h * 0.9), QPointF(w * 0.55, h * 0.65),
                   QPointF(w * 0.1, h * 0.65)},
                  QColor(0x909090));
    } else if (has(name, "panel_scan")) {
        // The scanner's start button: a ring with a play mark.
        p.setPen(QPen(QColor(0x60B699), 2));
        // No brush has been set in this branch, so the ring stays hollow.
        p.drawEllipse(r);
        fillShape(p, {QPointF(w * 0.4, h * 0.3), QPointF(w * 0.72, cy), QPointF(w * 0.4, h * 0.7)},
                  QColor(0x60B699));
    } else if (has(name, "icn_folder")) {
        fillShape(p,
                  {QPointF(w * 0.08, h * 0.2), QPointF(w * 0.4, h * 0.2), QPointF(w * 0.48, h * 0.3),
                   QPointF(w * 0.92, h * 0.3), QPointF(w * 0.92, h * 0.82), QPointF(w * 0.08, h * 0.82)},
                  QColor(0x5A9FD6));
        // The lighter front goes over the lower part of the body just filled, so it has to come
        // second.
        p.fillRect(QRectF(w * 0.08, h * 0.38, w * 0.84, h * 0.44), QColor(0x7DB8E8));
    } else if (has(name, "Quillmark")) {
        // The application's icon: a page with a folded corner on an orange tile.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xFF7800));
        p.drawRoundedRect(r.adjusted(w * 0.04, h * 0.04, -w * 0.04, -h * 0.04), w * 0.18, h * 0.18);
        fillShape(p,
                  {QPointF(w * 0.28, h * 0.16), QPointF(w * 0.6, h * 0.16), QPointF(w * 0.74, h * 0.3),
                   QPointF(w * 0.74, h * 0.84), QPointF(w * 0.28, h * 0.84)},
                  Qt::white);
        // The flap covers the inner side of the cut corner and is painted after the page, or white
        // would hide it.
        fillShape(p, {QPointF(w * 0.6, h * 0.16), QPointF(w * 0.74, h * 0.3), QPointF(w * 0.6, h * 0.3)},
                  QColor(0xFFD2A8));
        // Four text lines at 0.42, 0.52, 0.62 and 0.72 of the height, the last one shorter.
        for (int i = 0; i < 4; ++i) {
            p.fillRect(QRectF(w * 0.36, h * (0.42 + 0.1 * i), w * (i == 3 ? 0.2 : 0.3), h * 0.035),
                       QColor(0x9A9A9A));
        }
    } else {
        // Badges and icons: a rounded tile with a mark.
        p.setBrush(QColor(0x60B699));
        // A name that matches no key, such as general_32.png, ends here, so a mistyped name yields
        // this tile and no error.
        p.drawRoundedRect(r, 5, 5);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(w * 0.3, cy), QPointF(w * 0.7, cy));
    }
    return image;
}

struct Item {
    std::string name;
    int w, h;
};

// Each name must contain a key that draw knows, unless the plain tile is wanted, and its suffix
// must be one that tint knows to get a state colour.
std::vector<Item> items() {
    std::vector<Item> out;
    for (int i = 0; i < 12; ++i)
        out.push_back({"anim_spinnder" + std::to_string(i) + ".png", 32, 32});
    out.push_back({"general_32.png", 32, 32});
    out.push_back({"icn_plugin.png", 32, 32});
    out.push_back({"panel_edit.png", 16, 16});
    out.push_back({"btn_create_plus.png", 11, 11});
    out.push_back({"btn_create_drop.png", 11, 11});
    out.push_back({"btn_expandor.png", 12, 12});
    const char* bases[] = {"btn_arrow_R",     "btn_arrow_L",     "btn_select_all", "btn_select_even",
                           "btn_select_odd",  "btn_zoom_fit",    "btn_grid",       "btn_thumbnail",
                           "btn_select_prev", "btn_select_next", "btn_output_add", "btn_output_del",
                           "btn_output_up",   "btn_output_down"};
    // The 14 bases times four suffixes give 56 files; the empty suffix is the dark grey one.
    for (const char* b : bases) {
        for (const char* s : {"", "_G", "_O", "_C"})
            out.push_back({std::string(b) + s + ".png", 24, 24});
    }
    for (const char* b : {"panel_continue", "panel_delayedit"}) {
        for (const char* s : {"", "_S"})
            out.push_back({std::string(b) + s + ".png", 40, 40});
    }
    for (const char* b :
         {"bmp_rotL", "bmp_rotR", "bmp_close", "bmp_close_O", "popup_delete", "popup_delete_O"}) {
        out.push_back({std::string(b) + ".png", 20, 20});
    }
    // Preview grips and cursors (hot spot 8, 8), alert icons, panel pictures.
    for (const char* b : {"skewcorsour", "TPL_DragMouseCross_N", "TPL_DragMouseH_N", "TPL_DragMouseV_N",
                          "TPL_DragMouseULtoBR_N", "TPL_DragMouseURtoBL_N"}) {
        out.push_back({std::string(b) + ".png", 16, 16});
    }
    for (const char* s : {"", "_O"}) {
        out.push_back({std::string("btm_deskew_grip") + s + ".png", 48, 24});
        out.push_back({std::string("btn_trim_grip") + s + ".png", 32, 32});
    }
    out.push_back({"bmp_caution.png", 48, 48});
    out.push_back({"bmp_success.png", 48, 48});
    out.push_back({"panel_jobarrow.png", 24, 20});
    out.push_back({"panel_scan.png", 20, 20});
    out.push_back({"icn_folder.png", 128, 128});
    out.push_back({"Quillmark.png", 128, 128});
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kit-images <folder>\n");
        return 2;
    }
    // Created after the argument check, so a wrong call gets its usage message without starting
    // Qt.
    QGuiApplication app(argc, argv);
    for (const Item& item : items()) {
        const QString file = QString::fromLocal8Bit(argv[1]) + "/" + QString::fromStdString(item.name);
        // The folder must already exist, as saving does not create it. The first failure ends the
        // run with 1, and pictures written before it stay.
        if (!draw(item.name, item.w, item.h).save(file, "PNG")) {
            std::fprintf(stderr, "kit-images: cannot write %s\n", file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
