// The surroundings of the panel tests: an application bundle holding the core's and the
// kit's pictures (also the UI's bundle), a recording output side for plug-in values, the
// panel statics reset around each test, and model builders.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "InputModel.h"
#include "JobModel.h"
#include "OutputModel.h"
#include "PanelStatics.h"
#include "RecordingOutput.h"
#include "TestAppBundle.h"
#include "VuUI.h"
#include "WholeModel.h"
#include "foundation/Bundle.h"
#include "uikit/UiResources.h"

namespace ztq::test {

class PanelFixture : public ::testing::Test {
protected:
    PanelFixture() {
        mApp.copyResources(QMK_CORE_RESOURCES_DIR);
        mApp.copyResources(ZTQ_KIT_RESOURCES_DIR);
        mApp.install();
        setUiBundle(Bundle::atPath(mApp.path()));
        VuUI::loadUIImageParts();
        PanelStatics::resetForTesting();
    }
    ~PanelFixture() override {
        PanelStatics::resetForTesting();
        setUiBundle(nullptr);
    }

    static std::shared_ptr<qmk::InputModel> input(const std::string& title = "In") {
        auto m = std::make_shared<qmk::InputModel>();
        m->wholeModel()->setTitle(title);
        return m;
    }
    static std::shared_ptr<qmk::OutputModel> output(const std::string& title = "Out",
                                                    std::optional<std::string> plugin = std::nullopt) {
        auto m = std::make_shared<qmk::OutputModel>();
        m->wholeModel()->setTitle(title);
        m->setPluginID(std::move(plugin));
        return m;
    }
    static std::shared_ptr<qmk::JobModel> job(int outputs, const std::string& title = "Job") {
        auto m = std::make_shared<qmk::JobModel>();
        m->wholeModel()->setTitle(title);
        m->setJobInputModel_List({input()});
        qmk::OutputModelList list;
        for (int i = 0; i < outputs; ++i) {
            list.push_back(output());
        }
        m->setJobOutputModel_List(std::move(list));
        return m;
    }

    qmk::test::TestAppBundle mApp;
    qmk::test::RecordingOutput mOutput;
};

}  // namespace ztq::test
