/*
 * Deletes an output's record through the output services, once a search of the document's own
 * outputs and then its jobs' outputs finds no other holder of the same plug-in ID and GUID.
 */
#include "PanelRecords.h"

#include <algorithm>
#include <memory>

#include "AppMainCntlr.h"
#include "AppModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "OutputServices.h"

namespace qmk {

bool isRecordNamedElsewhere(const AppModel& doc, const OutputModel& output) {
    // Compares addresses to leave out `output` itself, so it may still be in the document during
    // the search; a separate copy with equal IDs counts as another holder.
    const auto names = [&output](const std::shared_ptr<OutputModel>& o) {
        return o && o.get() != &output && o->pluginID() == output.pluginID() &&
               o->pluginGUID() == output.pluginGUID();
    };
    if (std::any_of(doc.outputModel_List().begin(), doc.outputModel_List().end(), names)) {
        return true;
    }
    return std::any_of(doc.jobModel_List().begin(), doc.jobModel_List().end(), [&](const auto& job) {
        return job &&
               std::any_of(job->jobOutputModel_List().begin(), job->jobOutputModel_List().end(), names);
    });
}

void deleteRecordUnlessShared(const AppModel& doc, const OutputModel& output) {
    OutputServices* out = AppMainCntlr::output();
    if (out == nullptr || output.pluginID().empty() || output.pluginGUID().empty() ||
        !out->hasPluginObject(output.pluginID()) || isRecordNamedElsewhere(doc, output)) {
        return;
    }
    out->deleteID(output.pluginID(), output.pluginGUID());
}

}  // namespace qmk
