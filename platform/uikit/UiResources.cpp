/*
 * Keeps one process-wide bundle and a picture cache filled from it. Text and picture lookups both
 * go through uiBundle(), which picks the main bundle on first use; changing the bundle empties the
 * cache.
 */
#include "uikit/UiResources.h"

#include <QHash>

#include <filesystem>
#include <optional>
#include <string>

namespace ztq {
namespace {

struct State {
    std::shared_ptr<const Bundle> bundle;
    bool chosen = false;
    QHash<QString, QPixmap> images;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

void setUiBundle(std::shared_ptr<const Bundle> bundle) {
    State& s = state();
    s.bundle = std::move(bundle);
    // Null leaves the choice open, so the next uiBundle() call asks for the main bundle.
    s.chosen = s.bundle != nullptr;
    s.images.clear();
}

std::shared_ptr<const Bundle> uiBundle() {
    State& s = state();
    if (!s.chosen) {
        s.bundle = Bundle::main();
        s.chosen = true;
    }
    return s.bundle;
}

QString localizedText(std::string_view key) {
    if (auto bundle = uiBundle()) {
        if (auto text = bundle->findLocalizedString(key)) {
            return QString::fromStdString(*text);
        }
    }
    return QString::fromUtf8(key.data(), qsizetype(key.size()));
}

QPixmap imageNamed(std::string_view name) {
    State& s = state();
    const QString qname = QString::fromUtf8(name.data(), qsizetype(name.size()));
    // Tests for the entry, not for a usable picture, because failed lookups are cached too.
    if (auto it = s.images.constFind(qname); it != s.images.constEnd()) {
        return *it;
    }
    QPixmap pixmap;
    if (auto bundle = uiBundle()) {
        if (auto path = bundle->pathForImageResource(name)) {
            pixmap.load(QString::fromStdString(path->string()));
        }
    }
    // A null pixmap is also kept, so a missing picture is not searched for again until
    // setUiBundle().
    s.images.insert(qname, pixmap);
    return pixmap;
}

}  // namespace ztq
