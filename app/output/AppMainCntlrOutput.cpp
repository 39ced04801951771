/*
 * Builds the parts of the output side around one controller, installs the object as the current
 * OutputServices for its lifetime and answers the settings-record calls. Each record call looks
 * the plug-in up in mPlugin at the moment of the call and passes the arguments on. Without a
 * loaded plug-in the out-argument keeps its value. With one, PluginObject runs the operation and
 * turns an exception into a failure status.
 */
#include "AppMainCntlrOutput.h"

#include <utility>

namespace qmk {

// mWriteFiles is given `this` while the later members do not exist yet, so its constructor must
// not call back into them. The members are built in the order the class declares them, whatever
// the order written here.
AppMainCntlrOutput::AppMainCntlrOutput(AppMainCntlr& cntlr)
    : mWriteFiles(cntlr, this),
      mReadFiles(cntlr, mWriteFiles),
      mCreatePDF(cntlr),
      mCreateTIFF(cntlr, mWriteFiles),
      mCreateJPEG(cntlr),
      mPlugin(cntlr),
      mEditImage(cntlr) {
    // Installed last, so that nobody reaches this object through OutputServices before all its
    // parts are built.
    OutputServices::setCurrent(this);
}

// Differs from the constructor above only in the folder given to the plug-in host.
AppMainCntlrOutput::AppMainCntlrOutput(AppMainCntlr& cntlr, std::filesystem::path pluginsFolder)
    : mWriteFiles(cntlr, this),
      mReadFiles(cntlr, mWriteFiles),
      mCreatePDF(cntlr),
      mCreateTIFF(cntlr, mWriteFiles),
      mCreateJPEG(cntlr),
      mPlugin(cntlr, std::move(pluginsFolder)),
      mEditImage(cntlr) {
    OutputServices::setCurrent(this);
}

AppMainCntlrOutput::~AppMainCntlrOutput() {
    // If another object has installed itself since, its registration is left alone.
    if (OutputServices::current() == this)
        OutputServices::setCurrent(nullptr);
}

// --- settings records: the loaded plug-in's own answer, kNoPluginStatus without one

std::int32_t AppMainCntlrOutput::createID(const std::string& pluginID, std::string& newRecordID) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->createID(newRecordID) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::copyID(const std::string& pluginID, const std::string& recordID,
                                        std::string& newRecordID) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->copyID(recordID, newRecordID) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::deleteID(const std::string& pluginID, const std::string& recordID) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->deleteID(recordID) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::showSettingWithID(const std::string& pluginID, const std::string& recordID,
                                                   QWidget* parent) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->showSettingWithID(recordID, parent) : kNoPluginStatus;
}

// A loaded plug-in without the VuQMKPlugin2 interface answers kSummaryFailed and leaves `summary`
// as it was; the link calls below have failure codes of their own for that case.
std::int32_t AppMainCntlrOutput::showSettingSummaryWithID(const std::string& pluginID,
                                                          const std::string& recordID, std::string& summary) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->showSettingSummaryWithID(recordID, summary) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::isSupportLinkButton(const std::string& pluginID, const std::string& recordID,
                                                     bool& enabled) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->isSupportLinkButton(recordID, enabled) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::copyLinkLable(const std::string& pluginID, const std::string& recordID,
                                               std::string& label) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->copyLinkLable(recordID, label) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::clickedLinkLabel(const std::string& pluginID, const std::string& recordID) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->clickedLinkLabel(recordID) : kNoPluginStatus;
}

std::int32_t AppMainCntlrOutput::showCommonSettingWithParentWindow(const std::string& pluginID,
                                                                   QWidget* parent) {
    PluginObject* plugin = mPlugin.pluginObjectByID(pluginID);
    return plugin ? plugin->showCommonSettingWithParentWindow(parent) : kNoPluginStatus;
}

}  // namespace qmk
