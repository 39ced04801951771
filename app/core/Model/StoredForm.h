// How every settings model is kept: flat property-list dictionaries, in a caller's
// dictionary or in the application's user defaults.
//
//   standardUserDefaults()   the domain "com.halvorSystems.Quillmark" of the preferences store
//   StoredSource             what a reader reads: a dictionary, or the user defaults for null;
//                            anything else answers no key, so the model keeps its defaults.
//                            A panel's nested models (its WholeModel) read the same source.
//   StoredTarget             what a writer writes: a dictionary, or the user defaults for null
//                            (the keys are set in order, then the store is saved)
//   readBool/readInt/...     set a field only when its key holds a value of the right kind
//   modelListFromDictList, dictListFromModelList   lists of models <-> arrays of dictionaries
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Preferences.h"
#include "foundation/PropertyList.h"

namespace qmk {

namespace plist = ztq::plist;

inline constexpr std::string_view kQuillmarkDomain = "com.halvorSystems.Quillmark";

std::shared_ptr<ztq::Preferences> standardUserDefaults();

class StoredSource {
public:
    // Null reads the user defaults (a snapshot taken now); a value that is no dictionary
    // answers no key.
    explicit StoredSource(const plist::Value* source);
    StoredSource(const StoredSource&) = delete;
    StoredSource& operator=(const StoredSource&) = delete;

    bool readsUserDefaults() const { return mFromDefaults; }
    // The value under `key`, null when missing or when the source is no dictionary.
    const plist::Value* objectForKey(std::string_view key) const;

private:
    void readDefaults();

    bool mFromDefaults = false;
    plist::Dictionary mSnapshot;
    const plist::Dictionary* mDict = nullptr;
};

class StoredTarget {
public:
    // Null writes into the user defaults at commit().
    explicit StoredTarget(plist::Dictionary* target);
    StoredTarget(const StoredTarget&) = delete;
    StoredTarget& operator=(const StoredTarget&) = delete;

    bool writesUserDefaults() const { return mTarget == &mPending; }
    void setObject(std::string_view key, plist::Value value);
    // Hands the keys written for the user defaults to the store, in order, and saves it.
    // False when the store could not be saved. Nothing to do for a caller's dictionary.
    bool commit();

private:
    plist::Dictionary mPending;
    plist::Dictionary* mTarget;
};

// Each sets `field` only when `key` holds a value of the kind the field takes: a number
// for BOOLs and integers (an integer outside the field's range keeps the default), a
// string for strings, an array for lists.
void readBool(const StoredSource& src, std::string_view key, bool& field);
void readInt(const StoredSource& src, std::string_view key, int& field);
void readString(const StoredSource& src, std::string_view key, std::string& field);

// A list of models from an array of stored dictionaries: every element is read with the
// model's reader (a non-dictionary element gives a model with defaults); anything but an
// array gives an empty list.
template <class Model>
std::vector<std::shared_ptr<Model>> modelListFromDictList(
    const plist::Value* list, std::shared_ptr<Model> (*reader)(const plist::Value*)) {
    std::vector<std::shared_ptr<Model>> models;
    const plist::Array* array = list ? list->asArray() : nullptr;
    if (array == nullptr) {
        return models;
    }
    models.reserve(array->size());
    for (const plist::Value& element : *array) {
        // A nil element would read the user defaults; it is no dictionary, so defaults.
        static const plist::Value kNotADictionary{false};
        models.push_back(reader(element.isNil() ? &kNotADictionary : &element));
    }
    return models;
}

// An array of new dictionaries, each written by the model's writer.
template <class Model, class Writer>
plist::Array dictListFromModelList(const std::vector<std::shared_ptr<Model>>& models, Writer writer) {
    plist::Array list;
    list.reserve(models.size());
    for (const auto& model : models) {
        plist::Dictionary dict;
        if (model) {
            ((*model).*writer)(&dict);
        }
        list.emplace_back(std::move(dict));
    }
    return list;
}

}  // namespace qmk
