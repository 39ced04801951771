// Stored panel dictionaries for preset lists and settings documents in tests: an input, an
// output (naming a plug-in when given) and a job with one input and the given outputs.
#pragma once

#include <string>

#include "foundation/PropertyList.h"

namespace qmk::test {

inline ztq::plist::Dictionary input(const std::string& title) {
    return ztq::plist::Dictionary{{"Input_IsSelectedKey", false}, {"Whole_TitleKey", title}};
}

inline ztq::plist::Dictionary output(const std::string& title, const std::string& plugin = "") {
    ztq::plist::Dictionary d{{"Output_IsSelectedKey", false}, {"Whole_TitleKey", title}};
    if (!plugin.empty()) {
        d.set("Output_PluginIDKey", plugin);
    }
    return d;
}

inline ztq::plist::Dictionary job(const std::string& title, ztq::plist::Array outputs) {
    return ztq::plist::Dictionary{{"Whole_TitleKey", title},
                                  {"Job_JobInputModel_DictListKey", ztq::plist::Array{input("In")}},
                                  {"Job_JobOutputModel_DictListKey", std::move(outputs)}};
}

}  // namespace qmk::test
