/*
 * Decides whether the settings of an output or a job may be accepted, and reports the first
 * refusal to the user. checkSettingValue picks the checks that fit the control that triggered it
 * and runs them in a fixed order, stopping at the first failure. Each check throws a QmkException
 * to refuse, and runCheck turns that into a shown error and a false result. The context supplies
 * the values still in the controls, which take precedence over the stored ones, and optional
 * callbacks that replace the default services or update the controls.
 */
#include "SettingChecks.h"

#include <variant>

#include "FileNameSettingCntlr.h"
#include "JobModel.h"
#include "OutputServices.h"
#include "QmkException.h"
#include "VU_Func.h"
#include "VU_Message.h"

namespace qmk {
namespace {

constexpr int kJpegFormat = 2;
constexpr int kBlackAndWhiteColor = 5;

// Only QmkException becomes a refusal; another exception passes through to the caller. A plain
// return inside the check counts as passed.
template <class Check>
bool runCheck(const SettingCheckContext& ctx, Check&& check) {
    try {
        check();
        return true;
    } catch (const QmkException&) {
        if (ctx.showError) {
            ctx.showError(std::current_exception());
        } else {
            VU_Message::showErrorPanel(std::current_exception());
        }
        return false;
    }
}

[[noreturn]] void refuse(const char* key) {
    throw QmkException(key);
}

// An output panel's output, or every output of a job.
std::vector<OutputModel*> outputsOf(PanelModel* panel) {
    // The pointers are borrowed from the panel and are valid only while it keeps its outputs. A
    // null panel or one of another type gives an empty list, so the loops over it pass.
    std::vector<OutputModel*> outputs;
    if (auto* output = dynamic_cast<OutputModel*>(panel)) {
        outputs.push_back(output);
    } else if (auto* job = dynamic_cast<JobModel*>(panel)) {
        for (const auto& o : job->jobOutputModel_List()) {
            if (o) {
                outputs.push_back(o.get());
            }
        }
    }
    return outputs;
}

// A plug-in's flag answer; a missing answer counts as NO.
std::optional<bool> pluginFlag(const SettingCheckContext& ctx, const std::string& pluginID, int type) {
    // The empty optional keeps "no answer" distinct from false; callers compare with true or false
    // explicitly to choose how it counts.
    if (ctx.output == nullptr) {
        return std::nullopt;
    }
    const std::optional<PluginValue> value = ctx.output->valueForPluginIDWithType(pluginID, type);
    if (!value || !std::holds_alternative<bool>(*value)) {
        return std::nullopt;
    }
    return std::get<bool>(*value);
}

bool isPluginLoaded(const SettingCheckContext& ctx, const std::string& pluginID) {
    return !pluginID.empty() && ctx.output != nullptr && ctx.output->hasPluginObject(pluginID);
}

std::string trimmed(const std::string& text) {
    return QString::fromStdString(text).trimmed().toStdString();
}

void checkName(const SettingCheckContext& ctx, const OutputModel& output) {
    if (ctx.checkFileNameSetting) {
        ctx.checkFileNameSetting(output);
    } else {
        FileNameSettingCntlr::checkFileNameSetting(output);
    }
}

QString saveFolder(const SettingCheckContext& ctx, const OutputModel& output, int saveType) {
    // Type 3 is the output's own path, the others are looked up by number. An empty result means
    // that no folder is known, which checkSavePath refuses.
    if (saveType == 3) {
        return QString::fromStdString(output.fileSavePath().value_or(std::string()));
    }
    return ctx.paths.standardFolder ? ctx.paths.standardFolder(saveType) : QString();
}

}  // namespace

SavePathChecks SavePathChecks::system() {
    SavePathChecks checks;
    checks.standardFolder = [](int saveType) {
        switch (saveType) {
            case 0:
                return VU_Func::defaultPictureFolder();
            case 1:
                return VU_Func::defaultDocumentFolder();
            case 2:
                return VU_Func::defaultDesktopPath();
            default:
                return QString();
        }
    };
    checks.isDirectory = [](const QString& path) { return VU_Func::isDirectory(path); };
    checks.isReadableWritableDirectory = [](const QString& path) {
        return VU_Func::isReadableWritableDirectory(path);
    };
    return checks;
}

bool checkSettingValue(const SettingCheckContext& ctx, PanelModel* panel) {
    // A non-zero panel result skips every check, so nothing is trimmed or reported either.
    if (ctx.settingPanelResult != 0) {
        return true;
    }
    bool general = true;
    bool format = true;
    if (ctx.senderTag == kJobTabBarTag) {
        if (auto* job = dynamic_cast<JobModel*>(panel)) {
            // The tab being left decides what it could have changed.
            const int tab = job->jobTabType();
            // Tab 0 still needs the format check, since the input's settings take part in it; tabs
            // 4 and 5 skip all checks, and the others keep both groups.
            if (tab == 0) {
                general = false;
            } else if (tab == 4 || tab == 5) {
                general = false;
                format = false;
            }
        }
    }
    // Filled in after the tab test, so that test looks only at the panel the caller passed.
    if (ctx.senderIsPopover && panel == nullptr) {
        panel = ctx.workingPanel;
    }
    // The short circuit matters: a refused plug-in shows its own error alone, and the file name is
    // then neither trimmed nor checked.
    if (general && !(checkSendToPlugin(ctx, panel) && checkFileNameTextField(ctx, panel))) {
        return false;
    }
    if (format) {
        if (!checkFileFormat(ctx, panel)) {
            return false;
        }
        // The scanned pages are looked at only when the output button starts the check; changes to
        // settings are judged by the settings alone.
        if (ctx.senderTag == kOutputButtonTag && !checkFileFormatForScan(ctx, panel)) {
            return false;
        }
    }
    return !general || checkSavePath(ctx, panel);
}

bool checkSendToPlugin(const SettingCheckContext& ctx, PanelModel* panel) {
    return runCheck(ctx, [&] {
        for (OutputModel* output : outputsOf(panel)) {
            // Only an explicit false refuses. An empty optional does not equal false, so a plug-in
            // that gives no answer passes.
            if (!output->pluginID().empty() &&
                pluginFlag(ctx, output->pluginID(), OutputServices::kIsExecutable) == false) {
                refuse("Err_UnableExecute");
            }
        }
    });
}

bool checkFileNameTextField(const SettingCheckContext& ctx, PanelModel* panel) {
    return runCheck(ctx, [&] {
        if (auto* output = dynamic_cast<OutputModel*>(panel)) {
            // The field holds the name only while this output is the one shown.
            const bool shown = ctx.workingPanel == panel;
            const std::string name = trimmed(shown ? ctx.fileNameText : output->freeFileName());
            // Stored before the name is checked, so the trimmed text stays in the model even when
            // the check refuses it.
            output->setFreeFileName(name);
            if (shown && ctx.showFileName) {
                ctx.showFileName(name);
            }
            checkName(ctx, *output);
            return;
        }
        auto* job = dynamic_cast<JobModel*>(panel);
        if (job == nullptr) {
            return;
        }
        const OutputModelList& outputs = job->jobOutputModel_List();
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            OutputModel* output = outputs[i].get();
            if (output == nullptr) {
                continue;
            }
            // A loaded plug-in must answer true for its name to be checked; here a missing answer
            // counts as no. Outputs without a plug-in, or whose plug-in is not loaded, are always
            // checked.
            if (isPluginLoaded(ctx, output->pluginID()) &&
                pluginFlag(ctx, output->pluginID(), OutputServices::kShowFileNameSetting) != true) {
                continue;
            }
            const std::string name = trimmed(output->freeFileName());
            output->setFreeFileName(name);
            // Job tabs count outputs from 1: tab 2 shows outputs[1]. The field is updated for that
            // output only, otherwise it would end up with the name of another one.
            if (ctx.workingPanel != nullptr && ctx.showFileName &&
                job->jobTabType() == static_cast<int>(i) + 1) {
                ctx.showFileName(name);
            }
            checkName(ctx, *output);
        }
    });
}

bool checkFileFormat(const SettingCheckContext& ctx, PanelModel* panel) {
    auto* job = dynamic_cast<JobModel*>(panel);
    // The rule relates a job's first input to its outputs, so without both a job and that input
    // there is nothing to refuse.
    if (job == nullptr || job->jobInputModel_List().empty() || !job->jobInputModel_List().front()) {
        return true;
    }
    const InputModel& input = *job->jobInputModel_List().front();
    const OutputModelList& all = job->jobOutputModel_List();
    std::vector<const OutputModel*> outputs;
    const int tab = job->jobTabType();
    // On an output's own tab only that output is judged; elsewhere one JPEG output among all of
    // them is enough. Tab 2 of a job with a single output passes, because 2 > 1.
    if (tab >= 1 && tab <= 3) {
        if (static_cast<std::size_t>(tab) > all.size() || !all[tab - 1]) {
            return true;
        }
        outputs.push_back(all[tab - 1].get());
    } else {
        for (const auto& o : all) {
            if (o) {
                outputs.push_back(o.get());
            }
        }
    }
    bool jpeg = false;
    for (const OutputModel* o : outputs) {
        jpeg = jpeg || o->fileFormatType() == kJpegFormat;
    }
    // The control being changed has not reached the model yet, so its new value replaces the
    // stored one here and in the two lines below.
    if (ctx.senderTag == kFileFormatPopUpTag) {
        jpeg = ctx.senderSelectedTag == kJpegFormat;
    }
    const bool driver = ctx.senderTag == kUseDriverCheckTag ? ctx.senderChecked : input.isUseDriverSetting();
    const bool bw = ctx.senderTag == kColorModePopUpTag ? ctx.senderSelectedTag == kBlackAndWhiteColor
                                                        : input.scnStColorType() == kBlackAndWhiteColor;
    bool refused = false;
    // With the driver's settings in use, the colour choice in `bw` is not consulted, only the
    // capability values. For example, page type detection at 1 with mode 2 refuses, while mode 1
    // refuses only if the pixel type is 0.
    if (jpeg && driver) {
        const int mode = input.ccap_VUM_DETECTPAGETYPE_MODE();
        refused =
            (input.ccap_VUM_DETECTPAGETYPE() == 1 && (mode == 0 || mode == 2)) || input.icap_PIXELTYPE() == 0;
    } else if (jpeg) {
        refused = bw;
    }
    if (!refused) {
        return true;
    }
    // Called for its error report alone, as the result is known to be false. The control is put
    // back afterwards, and only if it is one of the three whose value took part above.
    runCheck(ctx, [] { refuse("Err_NotCreateJpegFromAutoBW"); });
    if ((ctx.senderTag == kColorModePopUpTag || ctx.senderTag == kUseDriverCheckTag ||
         ctx.senderTag == kFileFormatPopUpTag) &&
        ctx.putBackSender) {
        ctx.putBackSender();
    }
    return false;
}

bool checkFileFormatForScan(const SettingCheckContext& ctx, PanelModel* panel) {
    return runCheck(ctx, [&] {
        auto* job = dynamic_cast<JobModel*>(panel);
        if (job == nullptr) {
            return;
        }
        bool jpeg = false;
        for (const auto& o : job->jobOutputModel_List()) {
            jpeg = jpeg || (o && o->fileFormatType() == kJpegFormat);
        }
        bool bwPage = false;
        for (const ScannedPageInfo& page : ctx.scannedPages) {
            bwPage = bwPage || page.bitsPerPixel == 1 || page.isConvertedBW;
        }
        // Any JPEG output together with any black and white page refuses the whole job, whichever
        // page or output it is.
        if (jpeg && bwPage) {
            refuse("Err_NotCreateJpegFromAutoBW");
        }
    });
}

bool checkSavePath(const SettingCheckContext& ctx, PanelModel* panel) {
    // Notes the save type to test beside its output, because it may come from the pop-up and
    // differ from the stored one; `fromPopUp` records which it was.
    struct Tested {
        const OutputModel* output;
        int saveType;
        bool fromPopUp;
    };
    std::vector<Tested> tested;
    if (auto* output = dynamic_cast<OutputModel*>(panel)) {
        // A send-to output keeps no save folder, whatever the hidden pop-up still shows.
        if (!output->isValidPlugin()) {
            const bool shown = ctx.workingPanel == panel && ctx.saveTypeSelection.has_value();
            tested.push_back({output, shown ? *ctx.saveTypeSelection : output->saveType(), shown});
        }
    } else if (auto* job = dynamic_cast<JobModel*>(panel)) {
        const OutputModelList& outputs = job->jobOutputModel_List();
        for (std::size_t i = 0; i < outputs.size(); ++i) {
            const OutputModel* jobOutput = outputs[i].get();
            if (jobOutput == nullptr || jobOutput->isValidPlugin()) {
                continue;
            }
            // Without a working panel every job output is tested with its stored type. With one,
            // only the output on the current tab is, so tab 0 tests none.
            if (ctx.workingPanel == nullptr) {
                tested.push_back({jobOutput, jobOutput->saveType(), false});
            } else if (job->jobTabType() == static_cast<int>(i) + 1) {
                const bool fromPopUp = ctx.saveTypeSelection.has_value();
                tested.push_back(
                    {jobOutput, fromPopUp ? *ctx.saveTypeSelection : jobOutput->saveType(), fromPopUp});
            }
        }
    }
    for (const Tested& t : tested) {
        // A type outside 0 to 3 names no folder and is passed over without an error.
        if (t.saveType < 0 || t.saveType > 3) {
            continue;
        }
        const bool passed = runCheck(ctx, [&] {
            const QString folder = saveFolder(ctx, *t.output, t.saveType);
            // Goes from no folder, to a missing one, to one without access, so that the error
            // names the first cause. A missing predicate counts as a failed test.
            if (folder.isEmpty()) {
                refuse("Err_NonSaveFilePath");
            }
            if (!ctx.paths.isDirectory || !ctx.paths.isDirectory(folder)) {
                refuse("Err_NotFindSaveFPath");
            }
            if (!ctx.paths.isReadableWritableDirectory || !ctx.paths.isReadableWritableDirectory(folder)) {
                refuse("Err_RightOfAccessFile");
            }
        });
        if (!passed) {
            // Sets the pop-up back to the type still stored in the output; a type that came from
            // the model leaves the pop-up alone.
            if (t.fromPopUp && ctx.reselectSaveType) {
                ctx.reselectSaveType(t.output->saveType());
            }
            return false;
        }
    }
    return true;
}

}  // namespace qmk
