// Fonts by pixel size: "system font n" is the application's font at n pixels, so text
// measures the same at any screen resolution.
#pragma once

#include <QFont>

namespace ztq {

QFont systemFont(int pixelSize);
QFont boldSystemFont(int pixelSize);

}  // namespace ztq
