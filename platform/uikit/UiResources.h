// Texts and pictures of the windows, from one bundle (the application's own unless
// set otherwise):
//
//   localizedText(key)    the key's text in the bundle's "Localizable" strings table,
//                         the key itself when no table has it
//   imageNamed(name)      a picture in the bundle's Resources ("name", "name.png"); an
//                         ".icns" name is served by the PNG of the same base name; a
//                         null pixmap when there is none. Read once and kept.
//   setUiBundle(bundle)   the bundle to use (tests; null: the main bundle again)
#pragma once

#include <QPixmap>
#include <QString>

#include <memory>
#include <string_view>

#include "foundation/Bundle.h"

namespace ztq {

void setUiBundle(std::shared_ptr<const Bundle> bundle);
std::shared_ptr<const Bundle> uiBundle();

QString localizedText(std::string_view key);
QPixmap imageNamed(std::string_view name);

}  // namespace ztq
