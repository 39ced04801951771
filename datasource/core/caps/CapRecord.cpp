/*
 * Converts a pool to a fixed binary record and back, and moves that record in and out of the
 * preferences. One table, kFields, drives both directions: a row names a place in the record, a
 * capability and an encoding, and the loops go through the exported accessors. Load and save reach
 * the converters only through the pool's Unflatten and Flatten, so those functions have to be
 * installed first; without them a save removes the stored record. Absent capabilities become zero
 * bytes on the way out and are passed over on the way in.
 */
#include "caps/CapRecord.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <new>

#include "caps/CapHelperExports.h"
#include "caps/CustomCapabilities.h"

namespace ztq::ds {
namespace {

// Int16 and Int32 share one code path and differ only by the row's size; Float is stored in the
// opposite byte order, and Bytes takes the item as it stands.
enum class FieldKind : uint8_t { Int16, Int32, Float, Bytes };

// `offset` and `size` are bytes within the record. For a Bytes field, `size` must be at least the
// capability's item size, as the string accessors refuse anything shorter.
struct SRecordField {
    uint16_t offset;
    uint16_t size;
    TW_UINT16 capability;
    FieldKind kind;
};

// These offsets are the stored format: moving or resizing a row changes how records already saved
// under version 1 are read. Rows may leave gaps: the first field ends at 2 and the next starts at
// 4, so bytes 2 and 3 belong to no row and stay zero.
constexpr SRecordField kFields[] = {
    {0, 2, CAP_XFERCOUNT, FieldKind::Int16},
    {4, 4, CCAP_VUMM_SCANAREA_X, FieldKind::Int32},
    {8, 4, CCAP_VUMM_SCANAREA_Y, FieldKind::Int32},
    {12, 4, CCAP_VUMM_SCANAREA_WIDTH, FieldKind::Int32},
    {16, 4, CCAP_VUMM_SCANAREA_HEIGHT, FieldKind::Int32},
    {20, 4, CCAP_VUMM_UNIT, FieldKind::Int32},
    {24, 4, CCAP_VUMM_CUSTOM_SCANAREA, FieldKind::Int32},
    {28, 4, CCAP_VUM_MARGINLENGTH, FieldKind::Int32},
    {32, 2, ICAP_PIXELTYPE, FieldKind::Int16},
    {34, 34, ICAP_HALFTONES, FieldKind::Bytes},
    {68, 4, CCAP_VUM_TEXTENHANCE, FieldKind::Int32},
    {72, 4, CCAP_VUM_DETECTPAGETYPE, FieldKind::Int32},
    {76, 4, CCAP_VUM_DETECTPAGETYPE_THRESHOLD, FieldKind::Int32},
    {80, 4, CCAP_VUM_DETECTPAGETYPE_AMOUNT, FieldKind::Int32},
    {84, 4, CCAP_VUMM_DETECTPAGETYPE_BWMODE, FieldKind::Int32},
    {88, 4, CCAP_VUM_DETECTPAGETYPE_MODE, FieldKind::Int32},
    {92, 4, CCAP_VUM_DETECTPAGETYPE_GRAY_THRESHOLD, FieldKind::Int32},
    {96, 4, CCAP_VUM_DETECTPAGETYPE_GRAY_AMOUNT, FieldKind::Int32},
    {100, 4, CCAP_VUM_EPUBFILTER, FieldKind::Int32},
    {104, 2, ICAP_XRESOLUTION, FieldKind::Int16},
    {106, 2, CCAP_VUM_AUTORESOLUTION, FieldKind::Int16},
    {108, 2, CAP_DUPLEXENABLED, FieldKind::Int16},
    {112, 4, CCAP_VUM_BLANKSKIP, FieldKind::Int32},
    {116, 4, CCAP_VUM_FOLDLARGESIZE, FieldKind::Int32},
    {120, 4, CCAP_VUM_BLANKSKIPSLICE3, FieldKind::Int32},
    {124, 4, CCAP_VUMM_PAPERSIZE, FieldKind::Int32},
    {128, 4, CCAP_VUM_DETECTPAGESIZE, FieldKind::Int32},
    {132, 66, CCAP_VUMM_CUSTOMPAGESIZENAME, FieldKind::Bytes},
    {200, 4, CCAP_VUM_DESKEW, FieldKind::Int32},
    {204, 4, CCAP_VUM_SKEWMETHOD, FieldKind::Int32},
    {208, 4, CCAP_VUM_REDUCE_MOIRE, FieldKind::Int32},
    {212, 2, CCAP_VUM_REMOVESHADOW, FieldKind::Int16},
    {214, 2, CCAP_VUMM_REMOVESHADOW_ACTION, FieldKind::Int16},
    {216, 2, CCAP_VUM_COLORSATURATION, FieldKind::Int16},
    {220, 4, ICAP_BRIGHTNESS, FieldKind::Float},
    {224, 4, BackSideTwin(ICAP_BRIGHTNESS), FieldKind::Float},
    {228, 2, CCAP_VUMM_BACKBRIGHTNESSENABLED, FieldKind::Int16},
    {232, 4, ICAP_CONTRAST, FieldKind::Float},
    {236, 4, BackSideTwin(ICAP_CONTRAST), FieldKind::Float},
    {240, 2, CCAP_VUMM_BACKCONTRASTENABLED, FieldKind::Int16},
    {244, 4, CCAP_VUM_TEXTENHANCE_BRIGHTNESS, FieldKind::Int32},
    {248, 4, CCAP_VUM_TEXTENHANCE_CONTRAST, FieldKind::Int32},
    {252, 4, CCAP_VUM_EDGEEMPHASIS, FieldKind::Int32},
    {256, 4, CCAP_VUM_DATAORIENTATION, FieldKind::Int32},
    {260, 4, CCAP_VUM_REVERSESCANTYPE, FieldKind::Int32},
    {264, 4, CCAP_VUM_RECOGNIZE_DIRECTION, FieldKind::Int32},
    {268, 4, CCAP_VUM_BLEEDTHROUGH, FieldKind::Int32},
    {272, 4, CCAP_VUM_BLEEDTHROUGH_THRESHOLD, FieldKind::Int32},
    {276, 4, CCAP_VUM_DROPOUT, FieldKind::Int32},
    {280, 4, CCAP_VUM_COLORENHANCE, FieldKind::Int32},
    {284, 4, BackSideTwin(CCAP_VUM_DROPOUT), FieldKind::Int32},
    {288, 4, BackSideTwin(CCAP_VUM_COLORENHANCE), FieldKind::Int32},
    {292, 4, CCAP_VUM_FEEDER_JAMLESS, FieldKind::Int32},
    {296, 4, CCAP_VUM_DETECTDBLFEED_LENGTH, FieldKind::Int32},
    {300, 4, CCAP_VUM_DETECTDBLFEED_ULTRASONIC, FieldKind::Int32},
    {304, 4, CCAP_VUM_MANUALFEED, FieldKind::Int32},
    {308, 4, CCAP_VUM_AUTOSTARTDELAY, FieldKind::Int32},
    {312, 2, CCAP_VUM_ROTATEFEEDINGDIRECTION, FieldKind::Int16},
    {316, 4, CCAP_VUM_PRESCAN, FieldKind::Int32},
    {320, 256, CCAP_VUMM_GRAYCURVE, FieldKind::Bytes},
    {576, 256, CCAP_VUMM_REDCURVE, FieldKind::Bytes},
    {832, 256, CCAP_VUMM_GREENCURVE, FieldKind::Bytes},
    {1088, 256, CCAP_VUMM_BLUECURVE, FieldKind::Bytes},
    {1344, 256, BackSideTwin(CCAP_VUMM_GRAYCURVE), FieldKind::Bytes},
    {1600, 256, BackSideTwin(CCAP_VUMM_REDCURVE), FieldKind::Bytes},
    {1856, 256, BackSideTwin(CCAP_VUMM_GREENCURVE), FieldKind::Bytes},
    {2112, 256, BackSideTwin(CCAP_VUMM_BLUECURVE), FieldKind::Bytes},
    {2368, 4, CCAP_VUMM_GRAYGAMMA, FieldKind::Float},
    {2372, 4, CCAP_VUMM_REDGAMMA, FieldKind::Float},
    {2376, 4, CCAP_VUMM_GREENGAMMA, FieldKind::Float},
    {2380, 4, CCAP_VUMM_BLUEGAMMA, FieldKind::Float},
    {2384, 4, BackSideTwin(CCAP_VUMM_GRAYGAMMA), FieldKind::Float},
    {2388, 4, BackSideTwin(CCAP_VUMM_REDGAMMA), FieldKind::Float},
    {2392, 4, BackSideTwin(CCAP_VUMM_GREENGAMMA), FieldKind::Float},
    {2396, 4, BackSideTwin(CCAP_VUMM_BLUEGAMMA), FieldKind::Float},
    {2400, 4, CCAP_VUMM_GAMMAMODE, FieldKind::Int32},
    {2404, 4, CCAP_VUMM_GAMMAMETHOD, FieldKind::Int32},
    {2408, 66, CCAP_VUMM_CUSTOMGAMMANAME, FieldKind::Bytes},
    {2474, 66, CCAP_VUMM_FAVORITENAME, FieldKind::Bytes},
};

// No row may start before the previous one ends, and the last must end at the record size, here
// 2474 + 66 = 2540. Gaps pass, since only overlap and the final end are tested. The loops below
// index the record without bounds checks on the strength of this.
constexpr bool fieldsFitTheRecord() {
    size_t end = 0;
    for (const SRecordField& f : kFields) {
        if (f.offset < end) {
            return false;
        }
        end = size_t{f.offset} + f.size;
    }
    return end == kCapRecordSize;
}
static_assert(fieldsFitTheRecord(), "the record's fields are in order and fill it");

bool isSignedType(TW_UINT16 itemType) {
    return itemType == TWTY_INT8 || itemType == TWTY_INT16 || itemType == TWTY_INT32;
}

// Signed item types are read and written as signed numbers, the rest as unsigned; the
// bytes stored are the same, but a setter sees a negative 16-bit value as negative.
uint32_t readInteger(void* pool, TW_UINT16 capability, bool* isSigned) {
    const CCapability* cap = static_cast<CCapPool*>(pool)->GetCapability(capability);
    *isSigned = cap != nullptr && isSignedType(cap->GetItemType());
    // A missing capability counts as unsigned and reads as 0.
    return *isSigned ? static_cast<uint32_t>(GetCapSIntValue(pool, capability))
                     : GetCapUIntValue(pool, capability);
}

void writeInteger(void* pool, TW_UINT16 capability, uint32_t bits, size_t size) {
    const CCapability* cap = static_cast<CCapPool*>(pool)->GetCapability(capability);
    if (cap == nullptr) {
        return;
    }
    if (isSignedType(cap->GetItemType())) {
        // loadLittle leaves the upper half of a 2-byte field zero, so the sign has to be restored.
        // A stored FF FF arrives as 0x0000FFFF; through int16_t it becomes -1, where a plain
        // int32_t cast would give 65535.
        const int32_t value = size == 2 ? static_cast<int16_t>(bits) : static_cast<int32_t>(bits);
        SetCapSIntValue(pool, capability, value);
    } else {
        SetCapUIntValue(pool, capability, bits);
    }
}

// Only the low `size` bytes are kept, so -1, read as 0xFFFFFFFF, takes FF FF in a 2-byte field.
// Shifting makes the result independent of the host's byte order.
void storeLittle(uint8_t* at, uint32_t value, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t loadLittle(const uint8_t* at, size_t size) {
    uint32_t value = 0;
    for (size_t i = 0; i < size; ++i) {
        value |= uint32_t{at[i]} << (8 * i);
    }
    return value;
}

// The most significant byte goes first: 1.0f has the bits 0x3F800000 and is stored as 3F 80 00 00.
// Working on the bit pattern brings the same value back in loadBigFloat.
void storeBigFloat(uint8_t* at, float value) {
    const auto bits = std::bit_cast<uint32_t>(value);
    for (size_t i = 0; i < 4; ++i) {
        at[i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    }
}

float loadBigFloat(const uint8_t* at) {
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
        bits = (bits << 8) | at[i];
    }
    return std::bit_cast<float>(bits);
}

// "CapDataVersion": written as a decimal string, also read as a number.
std::optional<TW_UINT32> versionOf(const plist::Value& value) {
    if (const std::string* text = value.asString()) {
        TW_UINT32 version = 0;
        const char* end = text->data() + text->size();
        const auto [ptr, ec] = std::from_chars(text->data(), end, version);
        // The whole string has to be the number: from_chars stops at the first other character, so
        // "1a" fails on ptr != end, while an empty or negative text, or one beyond 32 bits, fails
        // with an error code.
        if (ec != std::errc() || ptr != end || text->empty()) {
            return std::nullopt;
        }
        return version;
    }
    if (value.isNumber()) {
        const std::optional<std::int64_t> number = value.asInt();
        // The range is tested before the cast, so -1 or 4294967296 is refused instead of wrapping
        // into some other version.
        if (number && *number >= 0 && *number <= INT64_C(0xFFFFFFFF)) {
            return static_cast<TW_UINT32>(*number);
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::vector<uint8_t>> FlattenCapabilities(const CCapPool& pool, TW_UINT32* version) {
    // The helpers take the pool as the exports do; they only read through it here.
    void* p = const_cast<CCapPool*>(&pool);
    try {
        // Starting from zeros covers the gaps, and also the Bytes fields whose capability is
        // missing or has no value, since GetCapStrValue leaves the buffer alone then.
        std::vector<uint8_t> record(kCapRecordSize, 0);
        for (const SRecordField& f : kFields) {
            uint8_t* at = record.data() + f.offset;
            switch (f.kind) {
                case FieldKind::Int16:
                case FieldKind::Int32: {
                    bool isSigned = false;
                    storeLittle(at, readInteger(p, f.capability, &isSigned), f.size);
                    break;
                }
                case FieldKind::Float:
                    storeBigFloat(at, GetCapFloatValue(p, f.capability));
                    break;
                case FieldKind::Bytes:
                    GetCapStrValue(p, f.capability, reinterpret_cast<char*>(at), f.size);
                    break;
            }
        }
        if (version != nullptr) {
            *version = kCapRecordVersion;
        }
        return record;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void UnflattenCapabilities(CCapPool& pool, const uint8_t* data, size_t length, TW_UINT32 version) {
    // The version is tested as a set of bits, so 3 is accepted and 2 is not. A longer record is
    // accepted too, and its bytes past 2540 are ignored.
    if (data == nullptr || (version & kCapRecordVersion) == 0 || length < kCapRecordSize) {
        return;
    }
    void* p = &pool;
    // Each field is written on its own and the setters' results are dropped, so one refused value
    // does not stop the rest and nothing is rolled back.
    for (const SRecordField& f : kFields) {
        const uint8_t* at = data + f.offset;
        switch (f.kind) {
            case FieldKind::Int16:
            case FieldKind::Int32: {
                const uint32_t bits = loadLittle(at, f.size);
                writeInteger(p, f.capability, bits, f.size);
                // One resolution field serves both directions.
                if (f.capability == ICAP_XRESOLUTION) {
                    writeInteger(p, ICAP_YRESOLUTION, bits, f.size);
                }
                break;
            }
            case FieldKind::Float:
                SetCapFloatValue(p, f.capability, loadBigFloat(at));
                break;
            case FieldKind::Bytes:
                SetCapStrValue(p, f.capability, reinterpret_cast<const char*>(at), f.size);
                break;
        }
    }
}

std::shared_ptr<Preferences> DataSourcePreferences() {
    return Preferences::shared(kDataSourceDomain);
}

std::optional<plist::Dictionary> GetDataSourcePreference(Preferences& store) {
    store.reload();
    if (store.loadState() != Preferences::LoadState::Loaded) {
        return std::nullopt;
    }
    return store.dictionary();
}

bool LoadCustomCapabilities(CCapPool& pool, Preferences& store) {
    const std::optional<plist::Dictionary> prefs = GetDataSourcePreference(store);
    if (!prefs) {
        return false;
    }
    // Both pointers lead into the local copy in `prefs`, which therefore has to live until
    // Unflatten has returned.
    const plist::Value* versionValue = prefs->find("CapDataVersion");
    const plist::Value* dataValue = prefs->find("CapData");
    if (versionValue == nullptr || dataValue == nullptr || dataValue->asData() == nullptr) {
        return false;
    }
    const std::optional<TW_UINT32> version = versionOf(*versionValue);
    if (!version) {
        return false;
    }
    const plist::Data& data = *dataValue->asData();
    // Unflatten reports nothing back, so a record that UnflattenCapabilities ignores, such as one
    // with version 2, still counts as handed on.
    pool.Unflatten(data.data(), data.size(), *version);
    return true;
}

bool SaveCustomCapabilities(const CCapPool& pool, Preferences& store) {
    TW_UINT32 version = 0;
    std::optional<std::vector<uint8_t>> record;
    try {
        record = pool.Flatten(&version);
    } catch (const std::bad_alloc&) {
        record.reset();
    }
    if (record && !record->empty()) {
        // Stored as decimal text, which versionOf parses back when the record is loaded.
        store.set("CapDataVersion", std::to_string(version));
        store.set("CapData", plist::Data(std::move(*record)));
    } else {
        // Running out of memory while flattening also ends here: the old record is dropped, so the
        // next load finds none instead of outdated values. Both keys go together, as a load needs
        // the pair.
        store.remove("CapDataVersion");
        store.remove("CapData");
    }
    // The save follows either branch, so a removal reaches the file as well.
    return store.save();
}

}  // namespace ztq::ds
