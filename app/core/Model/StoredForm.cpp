/*
 * Moves single settings between typed fields and either a caller's dictionary or the user
 * defaults, so that a model needs one reader and one writer for both. Reading from the defaults
 * works on a copy taken at construction; writing to them is collected in memory until commit()
 * passes it on and saves. The typed readers leave a field untouched when its key is missing or
 * unsuitable, so fields must hold their defaults beforehand.
 */
#include "StoredForm.h"

#include <cstdio>
#include <limits>

namespace qmk {

std::shared_ptr<ztq::Preferences> standardUserDefaults() {
    return ztq::Preferences::shared(kQuillmarkDomain);
}

StoredSource::StoredSource(const plist::Value* source) {
    if (source == nullptr) {
        readDefaults();
    } else {
        mDict = source->asDictionary();
    }
}

void StoredSource::readDefaults() {
    mFromDefaults = true;
    if (auto defaults = standardUserDefaults()) {
        mSnapshot = defaults->dictionary();
    }
    // Points into this object, which is why copying is deleted. Without a store the snapshot stays
    // empty and every key is missing.
    mDict = &mSnapshot;
}

const plist::Value* StoredSource::objectForKey(std::string_view key) const {
    return mDict ? mDict->find(key) : nullptr;
}

StoredTarget::StoredTarget(plist::Dictionary* target) : mTarget(target ? target : &mPending) {}

void StoredTarget::setObject(std::string_view key, plist::Value value) {
    mTarget->set(key, std::move(value));
}

bool StoredTarget::commit() {
    if (!writesUserDefaults() || mPending.empty()) {
        return true;
    }
    auto defaults = standardUserDefaults();
    // The pending keys are still held on this path, so commit() can be called again.
    if (!defaults) {
        return false;
    }
    for (auto& [key, value] : mPending) {
        defaults->set(key, std::move(value));
    }
    // The values have been moved into the store, so a further commit() has nothing to do.
    mPending.clear();
    if (!defaults->save()) {
        std::fprintf(stderr, "Quillmark: the settings could not be saved: %s\n",
                     defaults->lastError().c_str());
        return false;
    }
    return true;
}

void readBool(const StoredSource& src, std::string_view key, bool& field) {
    if (const plist::Value* v = src.objectForKey(key)) {
        if (auto b = v->asBool()) {
            field = *b;
        }
    }
}

void readInt(const StoredSource& src, std::string_view key, int& field) {
    if (const plist::Value* v = src.objectForKey(key); v != nullptr && v->isNumber()) {
        // An unsigned value above INT64_MAX gives INT64_MAX here, outside the range too.
        if (auto i = v->asInt();
            i && *i >= std::numeric_limits<int>::min() && *i <= std::numeric_limits<int>::max()) {
            field = static_cast<int>(*i);
        }
    }
}

void readString(const StoredSource& src, std::string_view key, std::string& field) {
    if (const plist::Value* v = src.objectForKey(key)) {
        if (const std::string* s = v->asString()) {
            field = *s;
        }
    }
}

}  // namespace qmk
