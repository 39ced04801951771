/*
 * Derives both fonts from the application's current font.
 */
#include "uikit/Fonts.h"

#include <QGuiApplication>

namespace ztq {

QFont systemFont(int pixelSize) {
    QFont font = QGuiApplication::font();
    // QFont takes only pixel sizes above 0, so smaller values become 1.
    font.setPixelSize(pixelSize > 0 ? pixelSize : 1);
    font.setBold(false);
    return font;
}

QFont boldSystemFont(int pixelSize) {
    QFont font = systemFont(pixelSize);
    font.setBold(true);
    return font;
}

}  // namespace ztq
