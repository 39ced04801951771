// The settings document at its largest: 99 input panels, 99 output panels and 99 job
// panels, each job with one input and three outputs, as the application reads it from its
// user defaults at start and writes it back at quit.
//
// Ours: "read" reloads the defaults file and builds the document from it
// (Preferences::reload, AppModel::initWithAppModelDict(nullptr)); "write" stores every
// model into the defaults and saves the file (AppModel::saveAppModel(nullptr), which reads
// the file again to keep other writers' keys, then replaces it atomically). Beside it,
// libplist on the same file: "read" parses the file's bytes into its node tree
// (plist_from_xml), "write" turns that tree back into XML (plist_to_xml) and replaces the
// file the same atomic way (temporary file, fsync, rename). "roundtrip" is read then
// write, start plus quit.
//
// Runs in a private HOME and XDG_CONFIG_HOME; the user's own settings are never touched.
#include <benchmark/benchmark.h>
#include <plist/plist.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "AppModel.h"
#include "StoredForm.h"
#include "foundation/Preferences.h"
#include "foundation/PropertyList.h"
#include "support/Ratio.h"

namespace {

namespace fs = std::filesystem;
using namespace qmk;

constexpr int kPanels = 99;

std::shared_ptr<InputModel> makeInput(int i) {
    auto input = std::make_shared<InputModel>();
    input->input_WholeModel()->setTitle("Scan setting " + std::to_string(i));
    input->input_WholeModel()->setPanelUseCount(i * 7);
    input->setScnStColorType(i % 6);
    input->setScnStResolutionType(i % 6);
    input->setIsSelected(i == 0);
    return input;
}

std::shared_ptr<OutputModel> makeOutput(int i) {
    auto output = std::make_shared<OutputModel>();
    output->output_WholeModel()->setTitle("Destination " + std::to_string(i));
    output->output_WholeModel()->setAlternateIconPath("/home/user/Pictures/icons/out" + std::to_string(i) +
                                                      ".png");
    if (i % 3 == 2) {
        output->setPluginID("SendriftMail.plugin");
        output->setPluginGUID("7C1B4E2A-9F3D-4B8E-A1C5-" + std::to_string(100000000000 + i));
    }
    output->setFreeFileName("Invoice_" + std::to_string(i));
    output->setFileFormatType(i % 4);
    output->setIsAddNumber(true);
    output->setSaveType(3);
    output->setFileSavePath("/home/user/Documents/Scans/Customer " + std::to_string(i));
    return output;
}

AppModel worstCaseDocument() {
    AppModel doc;
    for (int i = 0; i < kPanels; ++i) {
        doc.inputModel_List().push_back(makeInput(i));
        doc.outputModel_List().push_back(makeOutput(i));
        auto job = std::make_shared<JobModel>();
        job->job_WholeModel()->setTitle("Job " + std::to_string(i));
        job->setJobInputModel_List({makeInput(i)});
        job->setJobOutputModel_List({makeOutput(i), makeOutput(i + 1), makeOutput(i + 2)});
        job->setScanBtnStatus(i == 0 ? 1 : -1);
        doc.jobModel_List().push_back(job);
    }
    doc.setMainTopDispType(1);
    doc.pluginInfoList() = plist::Array{plist::Dictionary{
        {"SendriftMail.plugin", plist::Dictionary{{std::string(kPluginIsValidKey), true}}}}};
    return doc;
}

fs::path defaultsFile() {
    return ztq::Preferences::pathForDomain(kQuillmarkDomain);
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool wholeDocument(const AppModel& doc) {
    return doc.inputModel_List().size() == kPanels && doc.outputModel_List().size() == kPanels &&
           doc.jobModel_List().size() == kPanels &&
           doc.jobModel_List().back()->jobOutputModel_List().size() == 3;
}

std::shared_ptr<AppModel> readOurs() {
    standardUserDefaults()->reload();
    return AppModel::initWithAppModelDict(nullptr);
}

struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistFree>;

PlistPtr readLibplist() {
    const std::string xml = fileBytes(defaultsFile());
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    return PlistPtr(root);
}

bool writeLibplist(plist_t root) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(root, &xml, &length);
    if (xml == nullptr) {
        return false;
    }
    const bool ok = ztq::plist::writeBytesAtomic(defaultsFile(), std::string_view(xml, length));
    plist_to_xml_free(xml);
    return ok;
}

void read_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = readOurs();
        if (!wholeDocument(*doc)) {
            state.SkipWithError("the document did not read back whole");
            break;
        }
        benchmark::DoNotOptimize(doc.get());
    }
}

void read_libplist(benchmark::State& state) {
    for (auto _ : state) {
        PlistPtr root = readLibplist();
        if (!root || plist_dict_get_size(root.get()) == 0) {
            state.SkipWithError("libplist could not parse the file");
            break;
        }
        benchmark::DoNotOptimize(root.get());
    }
}

void write_ours(benchmark::State& state) {
    auto doc = readOurs();
    for (auto _ : state) {
        doc->saveAppModel(nullptr);
    }
    if (!standardUserDefaults()->lastError().empty()) {
        state.SkipWithError(standardUserDefaults()->lastError().c_str());
    }
}

void write_libplist(benchmark::State& state) {
    PlistPtr root = readLibplist();
    for (auto _ : state) {
        if (!writeLibplist(root.get())) {
            state.SkipWithError("libplist could not write the file");
            break;
        }
    }
}

void roundtrip_ours(benchmark::State& state) {
    for (auto _ : state) {
        auto doc = readOurs();
        doc->saveAppModel(nullptr);
        benchmark::DoNotOptimize(doc.get());
    }
}

void roundtrip_libplist(benchmark::State& state) {
    for (auto _ : state) {
        PlistPtr root = readLibplist();
        if (!root || !writeLibplist(root.get())) {
            state.SkipWithError("libplist round trip failed");
            break;
        }
    }
}

BENCHMARK(read_ours)->Name("settings_read@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(read_libplist)->Name("settings_read@libplist")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_ours)->Name("settings_write@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(write_libplist)->Name("settings_write@libplist")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(roundtrip_ours)->Name("settings_roundtrip@ours")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(roundtrip_libplist)
    ->Name("settings_roundtrip@libplist")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A private HOME and XDG folders for the whole run, removed at the end.
class PrivateFolders {
public:
    PrivateFolders() {
        std::string templ = (fs::temp_directory_path() / "qmk-bench-XXXXXX").string();
        if (::mkdtemp(templ.data()) == nullptr) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        mRoot = templ;
        for (const char* sub : {"home", "config", "runtime"}) {
            fs::create_directory(mRoot / sub);
        }
        fs::permissions(mRoot / "runtime", fs::perms::owner_all);
        ::setenv("HOME", (mRoot / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (mRoot / "config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (mRoot / "runtime").c_str(), 1);
    }
    ~PrivateFolders() {
        std::error_code ec;
        fs::remove_all(mRoot, ec);
    }

private:
    fs::path mRoot;
};

}  // namespace

int main(int argc, char** argv) {
    PrivateFolders folders;
    worstCaseDocument().saveAppModel(nullptr);
    std::printf("settings file: %.1f KiB\n", double(fs::file_size(defaultsFile())) / 1024.0);
    return ztq::bench::runWithRatios(argc, argv);
}
