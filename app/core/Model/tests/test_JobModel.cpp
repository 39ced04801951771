// The job model: its stored form and what never goes into it, the copy, and the job made
// from the settings document's selection.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppModel.h"
#include "JobModel.h"
#include "StoredKeys.h"

using namespace qmk;
using qmk::test::keysOf;
using ztq::plist::Array;
using ztq::plist::Dictionary;
using ztq::plist::Value;

namespace {

// Gives the stored form in a fresh dictionary, so two jobs can be compared by what gets written
// and run-time fields play no part in the comparison.
Dictionary stored(const JobModel& job) {
    Dictionary d;
    job.saveJobModel(&d);
    return d;
}

// Serves input and output panels alike, since it needs just wholeModel() and setIsSelected(). The
// title acts as the panel's identity in the expectations: titles() reads it back through
// dispTitle().
template <class Panel>
std::shared_ptr<Panel> panel(const std::string& title, bool selected = false) {
    auto p = std::make_shared<Panel>();
    p->wholeModel()->setTitle(title);
    p->setIsSelected(selected);
    return p;
}

// Reduces a list to its titles in list order, so one comparison checks both membership and order.
// It cannot tell a panel from its copy; the tests compare pointers for that.
template <class Panel>
std::vector<std::string> titles(const std::vector<std::shared_ptr<Panel>>& panels) {
    std::vector<std::string> t;
    for (const auto& p : panels) {
        t.push_back(p->dispTitle());
    }
    return t;
}

// A job away from every default, with run-time values set.
std::shared_ptr<JobModel> busyJob() {
    auto job = std::make_shared<JobModel>();
    job->job_WholeModel()->setTitle("Invoices");
    job->job_WholeModel()->setPanelUseCount(12);
    job->setJobInputModel_List({panel<InputModel>("In")});
    auto mail = panel<OutputModel>("Mail");
    mail->setPluginID("SendriftMail.plugin");
    mail->setPluginGUID("G-1");
    job->setJobOutputModel_List({panel<OutputModel>("PDF"), mail});
    // A missing flag reads as true, so false proves that the value was really written and read
    // back.
    job->setIsImageProcess(false);
    job->setIsContinueScan(false);
    job->setScanBtnStatus(4);
    // The tab type, output index and user info are the run-time fields: set here to values other
    // than 0, 0 and unset, so that losing them on a write and read can be seen.
    job->setJobTabType(2);
    job->setOutputIndex(1);
    job->setUserInfoList(JobUserInfoList{{PanelListType::Job, {3}}});
    return job;
}

}  // namespace

TEST(JobModel, StoredKeysInOrderWithoutTheRunTimeFields) {
    auto job = busyJob();
    const Dictionary d = stored(*job);
    // The order counts in this comparison: the panel's own Whole_ keys come first, then the two
    // lists, then the flags and the button. A run-time field that slipped into the writer would
    // show up as an extra key.
    EXPECT_EQ(keysOf(d), (std::vector<std::string>{"Whole_IconPathKey", "Whole_AlternateIconPathKey",
                                                   "Whole_UseAlternateIconKey", "Whole_TitleKey",
                                                   "Whole_PanelUseCountKey", "Job_JobInputModel_DictListKey",
                                                   "Job_JobOutputModel_DictListKey", "Job_IsImageProcessKey",
                                                   "Job_IsContinueScanKey", "Job_ScanBtnStatusKey"}));
    EXPECT_EQ(*d.find("Job_ScanBtnStatusKey"), Value(4));
    // The job must store its panels exactly as the panel classes convert a list themselves, adding
    // nothing of its own.
    EXPECT_EQ(*d.find("Job_JobOutputModel_DictListKey"),
              Value(OutputModel::dictListFromModelList(job->jobOutputModel_List())));
    EXPECT_EQ(*d.find("Job_JobInputModel_DictListKey"),
              Value(InputModel::dictListFromModelList(job->jobInputModel_List())));

    const Value source(d);
    auto read = JobModel::initWithJobModelDict(&source);
    // Writing the job that was read and comparing it with the first dictionary covers each stored
    // field without naming it.
    EXPECT_EQ(stored(*read), d);
    EXPECT_EQ(titles(read->jobOutputModel_List()), (std::vector<std::string>{"PDF", "Mail"}));
    EXPECT_EQ(read->jobOutputModel_List()[1]->pluginGUID(), "G-1");
    // The source held 2, 1 and a list. None of them reached the dictionary, so the reader leaves
    // them at their starting values.
    EXPECT_EQ(read->jobTabType(), 0);
    EXPECT_EQ(read->outputIndex(), 0);
    EXPECT_EQ(read->userInfoList(), std::nullopt);
}

TEST(JobModel, MissingFlagsReadAsOnAndTheButtonAsNone) {
    struct Case {
        Dictionary stored;
        bool review, more;
        int button;
    };
    // A value of the wrong type counts as missing and is not converted: the text "NO" still gives
    // true, and the text "2" gives -1, not 2. The number 256 comes through unchanged, so the
    // button is not cut to a byte.
    const Case cases[] = {
        {Dictionary{}, true, true, -1},
        {Dictionary{{"Job_IsContinueScanKey", false}, {"Job_ScanBtnStatusKey", 256}}, true, false, 256},
        {Dictionary{{"Job_IsImageProcessKey", false}}, false, true, -1},
        {Dictionary{{"Job_IsImageProcessKey", "NO"}, {"Job_ScanBtnStatusKey", "2"}}, true, true, -1},
    };
    for (const Case& c : cases) {
        const Value source(c.stored);
        auto job = JobModel::initWithJobModelDict(&source);
        EXPECT_EQ(job->isImageProcess(), c.review) << c.stored.size();
        EXPECT_EQ(job->isContinueScan(), c.more) << c.stored.size();
        EXPECT_EQ(job->scanBtnStatus(), c.button) << c.stored.size();
        // None of the cases has a list key, and a missing list reads as an empty one.
        EXPECT_TRUE(job->jobInputModel_List().empty());
    }
    // A list key holding no list gives an empty list.
    const Value bad(Dictionary{{"Job_JobOutputModel_DictListKey", "x"}});
    EXPECT_TRUE(JobModel::initWithJobModelDict(&bad)->jobOutputModel_List().empty());
}

TEST(JobModel, CopyIsBoundToNoButtonAndHoldsCopiesOfItsPanels) {
    auto source = busyJob();
    source->setIsSelected(true);
    auto copy = source->copy();
    // The source has button 4, is selected and has use count 12, and the copy must drop all three.
    // The two false flags are the source's own values, not the true that a missing key would give.
    EXPECT_EQ(copy->scanBtnStatus(), -1);
    EXPECT_FALSE(copy->isImageProcess());
    EXPECT_FALSE(copy->isContinueScan());
    EXPECT_FALSE(copy->isSelected());
    EXPECT_EQ(copy->job_WholeModel()->panelUseCount(), 0);
    EXPECT_EQ(copy->job_WholeModel()->title(), "Invoices");
    // The run-time fields do come along in a copy, so copy() cannot be replaced by a write
    // followed by a read, which would lose them.
    EXPECT_EQ(copy->jobTabType(), 2);
    EXPECT_EQ(copy->outputIndex(), 1);
    EXPECT_EQ(copy->userInfoList(), source->userInfoList());

    // The sizes are asserted, not just expected, because the lines below index into both lists.
    ASSERT_EQ(copy->jobOutputModel_List().size(), 2u);
    ASSERT_EQ(copy->jobInputModel_List().size(), 1u);
    // Shared pointers compare by address, so this asks for a separate panel object, whatever its
    // contents.
    EXPECT_NE(copy->jobInputModel_List()[0], source->jobInputModel_List()[0]);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NE(copy->jobOutputModel_List()[i], source->jobOutputModel_List()[i]);
    }
    EXPECT_EQ(copy->jobOutputModel_List()[1]->pluginGUID(), "G-1");
    // A change made through the copy must not reach the source, whose format stays at 0.
    copy->jobOutputModel_List()[0]->setFileFormatType(3);
    EXPECT_EQ(source->jobOutputModel_List()[0]->fileFormatType(), 0);
}

TEST(CreateJobModel, CopiesTheSelectedPanelsAndNamesTheirPositions) {
    AppModel document;
    // The selected positions are 1 and 3 here and 0, 2 and 3 for the outputs, so gaps, neighbours
    // and the very first position are all covered.
    document.setInputModel_List({panel<InputModel>("I0"), panel<InputModel>("I1", true),
                                 panel<InputModel>("I2"), panel<InputModel>("I3", true)});
    document.setOutputModel_List({panel<OutputModel>("O0", true), panel<OutputModel>("O1"),
                                  panel<OutputModel>("O2", true), panel<OutputModel>("O3", true)});
    document.outputModel_List()[2]->setPluginGUID("G-2");

    auto job = createJobModel(document, true);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(titles(job->jobInputModel_List()), (std::vector<std::string>{"I1", "I3"}));
    EXPECT_EQ(titles(job->jobOutputModel_List()), (std::vector<std::string>{"O0", "O2", "O3"}));
    // Positions are zero-based and refer to the document's lists, not the job's: "I3" is second in
    // the job but is recorded as 3.
    EXPECT_EQ(job->userInfoList(),
              (JobUserInfoList{{PanelListType::Input, {1, 3}}, {PanelListType::Output, {0, 2, 3}}}));
    EXPECT_TRUE(job->isImageProcess());
    EXPECT_TRUE(job->isContinueScan());
    EXPECT_EQ(job->scanBtnStatus(), -1);
    // Document position 2 has become job position 1, because the unselected "O1" was skipped. The
    // GUID moved along with its panel.
    EXPECT_EQ(job->jobOutputModel_List()[1]->pluginGUID(), "G-2");
    // "O0" is selected in the document, but its copy in the job is not.
    EXPECT_FALSE(job->jobOutputModel_List()[0]->isSelected());

    // The job holds copies: changing them leaves the panels alone.
    job->jobInputModel_List()[0]->wholeModel()->setTitle("changed");
    job->jobOutputModel_List()[0]->setFileFormatType(2);
    EXPECT_EQ(document.inputModel_List()[1]->dispTitle(), "I1");
    EXPECT_EQ(document.outputModel_List()[0]->fileFormatType(), 0);

    // The selection is the same, but with false as the second argument the positions are not
    // recorded, and the field stays unset rather than empty.
    EXPECT_EQ(createJobModel(document, false)->userInfoList(), std::nullopt);
}

TEST(CreateJobModel, NullUnlessAnInputAndAnOutputAreSelected) {
    AppModel document;
    document.setInputModel_List({panel<InputModel>("I0", true)});
    document.setOutputModel_List({panel<OutputModel>("O0")});
    EXPECT_EQ(createJobModel(document, true), nullptr);
    // The selection is turned round: first an input without an output, now an output without an
    // input. Either half missing is enough for null.
    document.outputModel_List()[0]->setIsSelected(true);
    document.inputModel_List()[0]->setIsSelected(false);
    EXPECT_EQ(createJobModel(document, true), nullptr);
    EXPECT_EQ(createJobModel(AppModel(), false), nullptr);
}

TEST(CreateJobModel, APanelListedTwiceIsNamedAtEachPositionOnce) {
    AppModel document;
    auto twice = panel<InputModel>("Twice", true);
    // One object stands at positions 0 and 2, so its single selected flag counts for both.
    document.setInputModel_List({twice, panel<InputModel>("Other"), twice});
    document.setOutputModel_List({panel<OutputModel>("O0", true)});
    auto job = createJobModel(document, true);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(titles(job->jobInputModel_List()), (std::vector<std::string>{"Twice", "Twice"}));
    // Each listing gets a copy of its own, so editing one in the job leaves the other alone.
    EXPECT_NE(job->jobInputModel_List()[0], job->jobInputModel_List()[1]);
    // The positions must come from walking the list. Looking each selected panel up by identity
    // could give {0, 0} or {0, 2, 0, 2} instead of {0, 2}.
    EXPECT_EQ(job->userInfoList(),
              (JobUserInfoList{{PanelListType::Input, {0, 2}}, {PanelListType::Output, {0}}}));
}
