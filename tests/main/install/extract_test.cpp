#include "main/install/extract.h"

#include <gtest/gtest.h>


#include "main/install/zip_builder.h"
#include "platform/os_error.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::ZipEntry;

using testing::read_text;
using testing::write_text;

// Every path below `folder`, relative to it, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        found.push_back(entry.path().lexically_relative(folder).generic_string());
    }
    std::sort(found.begin(), found.end());
    return found;
}

class ExtractTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    testing::FakeFileSystem files;
    fs::path target = scratch / "Local" / "Brenvale";

    Result<void> extract(const std::vector<ZipEntry>& entries) {
        const auto archive = build_zip(entries);
        return extract_archive(archive, target, files);
    }
    std::string error_of(const std::vector<ZipEntry>& entries) {
        const auto result = extract(entries);
        return result ? "success" : display_text(result.error());
    }
};

TEST_F(ExtractTest, WritesFilesAndFoldersBelowTheTarget) {
    ASSERT_TRUE(extract({{.name = "brenvale.exe", .data = "app"},
                         {.name = "stored.dll", .data = "stored", .deflate = false},
                         {.name = "docs/", .data = ""},
                         {.name = "a/./b/../c.txt", .data = "c"},
                         {.name = "x\\y.txt", .data = "y"},
                         {.name = "empty.txt", .data = ""}}));
    EXPECT_EQ(tree(target), (std::vector<std::string>{"a", "a/c.txt", "brenvale.exe", "docs", "empty.txt",
                                                       "stored.dll", "x", "x/y.txt"}));
    EXPECT_EQ(read_text(target / "brenvale.exe"), "app");
    EXPECT_EQ(read_text(target / "stored.dll"), "stored");
    EXPECT_EQ(read_text(target / "x" / "y.txt"), "y");
}

TEST_F(ExtractTest, ReplacesPayloadFilesAndKeepsOthers) {
    fs::create_directories(target);
    write_text(target / "brenvale.exe", std::string(10000, 'o'));
    write_text(target / "settings.json", "mine");
    ASSERT_TRUE(extract({{.name = "brenvale.exe", .data = "new"}}));
    EXPECT_EQ(read_text(target / "brenvale.exe"), "new");
    EXPECT_EQ(read_text(target / "settings.json"), "mine");
}

TEST_F(ExtractTest, RefusesNamesThatLeaveTheFolder) {
    const std::vector<std::string> hostile = {
        "../evil.txt",        "a/../../evil.txt",       "..\\evil.txt",     "a\\..\\..\\evil.txt", "..",
        "C:evil.txt",         "C:\\evil.txt",           "c:/evil.txt",      "\\\\server\\share\\evil.txt",
        "//server/share/evil.txt", "\\\\?\\C:\\evil.txt", "\\\\.\\evil.txt", "/evil.txt",          "\\evil.txt",
        std::string("ok.txt\0/../../evil.txt", 22),    std::string("evil\0.txt", 9)};
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        EXPECT_EQ(error_of({{.name = "first.txt", .data = "1"}, {.name = name, .data = "evil"}}),
                  "invalid Zip archive: Invalid file path");
        // Entries before the refused one stay; nothing is written anywhere else.
        EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"Local", "Local/Brenvale", "Local/Brenvale/first.txt"}));
    }
}

TEST_F(ExtractTest, DamagedDataFailsWithTheReadersText) {
    const std::string data(20000, 'z');
    std::string flipped = data;
    flipped[1234] = 'y';
    std::string damaged = testing::detail::raw_deflate(data);
    damaged[0] = static_cast<char>(0xFF);  // a reserved block type

    struct Case {
        const char* what;
        ZipEntry entry;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"stored byte flipped", {.name = "f.dll", .data = data, .deflate = false,
                                 .compressed = flipped}, "i/o error: Invalid checksum"},
        {"deflated, wrong CRC", {.name = "f.dll", .data = data, .stored_crc = 0x12345678},
         "i/o error: Invalid checksum"},
        {"deflate stream damaged", {.name = "f.dll", .data = data, .compressed = damaged},
         "i/o error: corrupt deflate stream"},
        {"more data than declared", {.name = "f.dll", .data = "short", .compressed = testing::detail::raw_deflate(data)},
         "i/o error: corrupt deflate stream"},
        {"unknown method", {.name = "f.dll", .data = data, .method = 98}, "unsupported Zip archive: Compression method not supported"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        EXPECT_EQ(error_of({test_case.entry}), test_case.text);
    }
}

TEST_F(ExtractTest, RejectsWhatIsNotAnArchive) {
    const std::string junk = "not a zip archive at all, just text that goes on for a while";
    const auto result = extract_archive(std::span(reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()),
                                        target, files);
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), "invalid Zip archive: Not a zip archive");
    EXPECT_FALSE(fs::exists(target));
}

TEST_F(ExtractTest, FileSystemFailuresAreIoErrors) {
    fs::create_directories(target);
    const auto root = files.canonical_path(target).value();
    files.fail(testing::FakeFileSystem::Operation::create_file, root / "onnxruntime.dll", os_code(OsCondition::access_denied));
    const auto result = extract({{.name = "brenvale.exe", .data = "app"}, {.name = "onnxruntime.dll", .data = "ort"},
                                 {.name = "later.dll", .data = "later"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()),
              "i/o error: " + display_text(os_error(os_code(OsCondition::access_denied))));
    EXPECT_TRUE(fs::exists(target / "brenvale.exe"));
    EXPECT_FALSE(fs::exists(target / "later.dll"));
}

}  // namespace
}  // namespace brenvale
