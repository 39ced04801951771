// An older edition's preferences file as found on disk, converted into jobs.
// First byte even: the rest is the whole preferences file. Odd: the rest is a job table
// alone (any property-list form), archived as the older file holds it, so mutations of
// its entries reach the job conversion without first having to form a valid archive.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "ImportLegacyDataCntlr.h"
#include "QmkException.h"
#include "QmkUtilsMethod.h"
#include "foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::span<const std::uint8_t> rest(data + 1, size - 1);
    bool err = false;
    if ((data[0] & 1) == 0) {
        (void)qmk::importLegacyData(rest, &err);
        return 0;
    }
    const auto table = ztq::plist::parse(rest);
    if (!table || !table->asDictionary()) {
        return 0;
    }
    std::optional<ztq::plist::Data> archived;
    try {
        archived = QmkUtilsMethod::encodeDictToData(*table);
    } catch (const qmk::QmkException&) {
        return 0;  // a table the archiver refuses (a value it cannot hold, too large)
    }
    if (!archived) {
        return 0;
    }
    const ztq::plist::Dictionary legacy{{"PrefsIsQMKResidingKey", true}, {"MainJobJLMdlKey", *archived}};
    (void)qmk::ImportLegacyDataCntlr::sharedImportLegacyDataCntlr()->importLegacyJobModel(
        &legacy, [] { return std::optional<ztq::plist::Dictionary>(qmk::newBlankJobDict()); }, &err);
    return 0;
}
