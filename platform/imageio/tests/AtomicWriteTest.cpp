/*
 * Drives writeAtomically inside a fresh temporary folder and judges it by what the folder holds
 * afterwards: contents, names and permission bits. namesIn lists the whole folder, so a leftover
 * temporary file shows up as an extra name. The failure test sets a fault through
 * injectAtomicWriteFault, makes one call, and sets the hook back to None before it asserts. That
 * order matters because a failed ASSERT returns at once and would otherwise leave the fault set
 * for later tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "imageio/ImageIO.h"

namespace ztq::imageio {
namespace {

namespace fs = std::filesystem;
using testhooks::AtomicWriteFault;

// directory_iterator promises no order, so the names are sorted before they are compared with a
// literal list.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The span borrows the string's memory. A literal argument becomes a temporary string that lives
// until the end of the full call expression, so pass the result straight on and do not store it.
std::span<const uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

TEST(WriteAtomically, WritesOrReplacesTheFileAndLeavesNothingElse) {
    ztq::test::TempDir dir;
    const auto path = dir / "page.png";
    ASSERT_TRUE(writeAtomically(bytesOf("first"), path).ok());
    EXPECT_EQ(ztq::test::readFile(path), "first");
    ASSERT_TRUE(writeAtomically(bytesOf("second, longer"), path).ok());
    EXPECT_EQ(ztq::test::readFile(path), "second, longer");
    ASSERT_TRUE(writeAtomically({}, dir / "empty").ok());
    EXPECT_EQ(fs::file_size(dir / "empty"), 0u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"empty", "page.png"}));

    // A new file gets the mode the umask gives, not the temporary file's.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // umask can only be read by setting it, hence the pair of calls above. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST(WriteAtomically, FailureLeavesNeitherTemporaryNorPartialFile) {
    const AtomicWriteFault faults[] = {AtomicWriteFault::Create, AtomicWriteFault::Write,
                                       AtomicWriteFault::Flush, AtomicWriteFault::Rename};
    for (AtomicWriteFault fault : faults) {
        for (bool targetExisted : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "fault " << int(fault) << ", target existed " << targetExisted);
            ztq::test::TempDir dir;
            const auto path = dir / "out.tiff";
            if (targetExisted) {
                ztq::test::writeFile(path, "old");
            }
            testhooks::injectAtomicWriteFault(fault);
            const Status status = writeAtomically(bytesOf("new content"), path);
            testhooks::injectAtomicWriteFault(AtomicWriteFault::None);
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().code, ErrorCode::IoError);
            EXPECT_NE(status.error().message.find("out.tiff"), std::string::npos);
            if (targetExisted) {
                EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"out.tiff"});
                EXPECT_EQ(ztq::test::readFile(path), "old");
            } else {
                EXPECT_TRUE(namesIn(dir.path()).empty());
            }
        }
    }
}

TEST(WriteAtomically, RefusesMissingFoldersAndFolderTargets) {
    ztq::test::TempDir dir;
    // The missing parent must not be created on the way: the outer folder has to stay empty.
    const Status missing = writeAtomically(bytesOf("x"), dir / "gone" / "page.jpg");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code, ErrorCode::NotFound);
    EXPECT_TRUE(namesIn(dir.path()).empty());

    fs::create_directory(dir / "folder");
    const Status onFolder = writeAtomically(bytesOf("x"), dir / "folder");
    ASSERT_FALSE(onFolder.ok());
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(dir / "folder"));

    EXPECT_FALSE(writeAtomically(bytesOf("x"), "").ok());
}

}  // namespace
}  // namespace ztq::imageio
