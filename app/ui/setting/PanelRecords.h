// The plug-in settings records of outputs that leave the settings document: a record that
// another stored output (the document's outputs and its jobs' outputs) still names stays
// with the plug-in, which may have given two outputs the same record.
#pragma once

namespace qmk {

class AppModel;
class OutputModel;

// Another output of the document than `output` names the same plug-in and record.
bool isRecordNamedElsewhere(const AppModel& doc, const OutputModel& output);
// Deletes the output's record with its loaded plug-in unless another stored output names it.
void deleteRecordUnlessShared(const AppModel& doc, const OutputModel& output);

}  // namespace qmk
