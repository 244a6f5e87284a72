/*
 * Tests extract_archive, which unpacks a Zip archive held in memory below a target folder through
 * a file system interface. Archives come from build_zip, whose entry options let a test store,
 * deflate, damage, share or ZIP64-extend entries; some tests then patch fields at fixed byte
 * offsets. The tests check the written tree and the exact error text for hostile names, damaged
 * data and malformed structure. They also check that structural faults are found before any folder
 * is created, while a refused name or a failed write stops extraction after the earlier entries.
 */
#include "main/install/extract.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "base/text.h"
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
using testing::ZipOptions;

using testing::read_text;
using testing::write_text;

// Every path below `folder`, relative to it, in UTF-8 with "/" between parts, sorted.
std::vector<std::string> tree(const fs::path& folder) {
    std::vector<std::string> found;
    // Backslashes become slashes and the list is sorted, so expected lists read the same on every
    // platform and in any iteration order.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = path_text(entry.path().lexically_relative(folder));
        std::replace(relative.begin(), relative.end(), '\\', '/');
        found.push_back(std::move(relative));
    }
    std::sort(found.begin(), found.end());
    return found;
}

class ExtractTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    testing::FakeFileSystem files;
    // Two levels below the scratch folder, so a test can see whether anything was written beside
    // the target.
    fs::path target = scratch / "Local" / "Brenvale";

    Result<void> extract(const std::vector<ZipEntry>& entries) {
        const auto archive = build_zip(entries);
        // Extraction goes through the fake file system, yet tests read results from disk, so
        // writes reach the scratch folder.
        return extract_archive(archive, target, files);
    }
    std::string error_of(const std::vector<ZipEntry>& entries) {
        const auto result = extract(entries);
        // Collapses the result to one string, "success" or the error's display text, so cases
        // compare in a single check.
        return result ? "success" : display_text(result.error());
    }
};

TEST_F(ExtractTest, WritesFilesAndFoldersBelowTheTarget) {
    // Covers stored and deflated data, a directory entry, dot segments, a backslash separator and
    // an empty file.
    ASSERT_TRUE(extract({{.name = "brenvale.exe", .data = "app"},
                         {.name = "stored.dll", .data = "stored", .deflate = false},
                         {.name = "docs/", .data = ""},
                         {.name = "a/./b/../c.txt", .data = "c"},
                         {.name = "x\\y.txt", .data = "y"},
                         {.name = "empty.txt", .data = ""},
                         // Names that only look like devices, and one whose device part is cancelled.
                         {.name = "COM10.dll", .data = "n"},
                         {.name = "auxiliary/console.dll", .data = "n"},
                         {.name = "con/../lpt.dll", .data = "n"},
                         // Characters that Windows stores as they are.
                         {.name = "^#%&'+,;=@[]{}~ $!`.dll", .data = "n"},
                         {.name = "Ünïcode 日本/b.dll", .data = "n"}}));
    // a/./b/../c.txt ends up as a/c.txt with no b folder, x\y.txt as folder x, and con/../lpt.dll
    // as lpt.dll at the top; the non-ASCII names sort last as UTF-8.
    EXPECT_EQ(tree(target),
              (std::vector<std::string>{"COM10.dll", "^#%&'+,;=@[]{}~ $!`.dll", "a", "a/c.txt", "auxiliary",
                                        "auxiliary/console.dll", "brenvale.exe", "docs", "empty.txt", "lpt.dll",
                                        "stored.dll", "x", "x/y.txt", "Ünïcode 日本", "Ünïcode 日本/b.dll"}));
    EXPECT_EQ(read_text(target / "brenvale.exe"), "app");
    EXPECT_EQ(read_text(target / "stored.dll"), "stored");
    EXPECT_EQ(read_text(target / "x" / "y.txt"), "y");
}

TEST_F(ExtractTest, ReplacesPayloadFilesAndKeepsOthers) {
    fs::create_directories(target);
    // The old file is far longer than the new one, so the check shows it was replaced whole, not
    // overwritten in place.
    write_text(target / "brenvale.exe", std::string(10000, 'o'));
    write_text(target / "settings.json", "mine");
    ASSERT_TRUE(extract({{.name = "brenvale.exe", .data = "new"}}));
    EXPECT_EQ(read_text(target / "brenvale.exe"), "new");
    EXPECT_EQ(read_text(target / "settings.json"), "mine");
}

TEST_F(ExtractTest, RefusesNamesThatLeaveTheFolder) {
    // Parent steps with either separator, drive letters with and without a separator, UNC and
    // device prefixes, roots, and names whose embedded NUL would hide a parent step.
    const std::vector<std::string> hostile = {
        "../evil.txt",        "a/../../evil.txt",       "..\\evil.txt",     "a\\..\\..\\evil.txt", "..",
        "C:evil.txt",         "C:\\evil.txt",           "c:/evil.txt",      "\\\\server\\share\\evil.txt",
        "//server/share/evil.txt", "\\\\?\\C:\\evil.txt", "\\\\.\\evil.txt", "/evil.txt",          "\\evil.txt",
        std::string("ok.txt\0/../../evil.txt", 22),    std::string("evil\0.txt", 9),
        // Names that Windows reads as a device, strips or splits into a stream.
        "con", "aux/x.dll", "COM1.dll", "nul.txt", "Lpt9", "con .txt", "COM\xC2\xB9", "lib./x.dll", "lib /x.dll",
        "x.dll.", "brenvale.exe:stream", "PRN", "COM0", "lpt0.dll", "CONIN$", "conout$.txt", "lib/CONIN$",
        // Characters that Windows refuses in any name.
        "what?.dll", "a|b.dll", "tab\tname.dll", "a<b.dll", "a>b.dll", "say\"hi\".dll", "star*.dll", "dir?/x.dll",
        "\x01.dll", "unit\x1Fsep.dll", "line\nbreak.dll"};
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        // Each name follows a good entry, so the test shows extraction stops at the refused name.
        EXPECT_EQ(error_of({{.name = "first.txt", .data = "1"}, {.name = name, .data = "evil"}}),
                  "invalid Zip archive: Invalid file path");
        // Entries before the refused one stay; nothing is written anywhere else.
        EXPECT_EQ(tree(scratch.path()), (std::vector<std::string>{"Local", "Local/Brenvale", "Local/Brenvale/first.txt"}));
    }
}

TEST_F(ExtractTest, DamagedDataFailsWithTheReadersText) {
    const std::string data(20000, 'z');
    std::string flipped = data;
    // Stored bytes differ from the declared data at one position, so only the CRC can tell.
    flipped[1234] = 'y';
    std::string damaged = testing::detail::raw_deflate(data);
    damaged[0] = static_cast<char>(0xFF);  // a reserved block type
    std::string varied;
    // Numbers that vary so deflate cannot shrink them much: i=0 gives 0, i=1 gives 7919, i=2 gives
    // 15838 % 10007 = 5831. The next assertion keeps the stream above 4000 bytes, so keeping 2000
    // cuts it mid-stream.
    for (int i = 0; varied.size() < 20000; ++i) varied += std::to_string(i * 7919 % 10007) + ",";
    const std::string deflated_varied = testing::detail::raw_deflate(varied);
    ASSERT_GT(deflated_varied.size(), 4000u);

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
        {"deflate stream cut short", {.name = "f.dll", .data = varied, .compressed = deflated_varied.substr(0, 2000)},
         "i/o error: corrupt deflate stream"},
        {"stored data shorter than declared", {.name = "f.dll", .data = data, .deflate = false,
                                               .compressed = data.substr(0, 9000)},
         "i/o error: corrupt deflate stream"},
        {"unknown method", {.name = "f.dll", .data = data, .method = 98}, "unsupported Zip archive: Compression method not supported"},
        {"bzip2", {.name = "f.dll", .data = data, .method = 12}, "unsupported Zip archive: Compression method not supported"},
        {"encrypted", {.name = "f.dll", .data = data, .flags = 1}, "unsupported Zip archive: Encryption method not supported"},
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

// Fields of a one-entry archive ("a.txt", stored "hello"): local header at 0, central
// directory at 40, end record at 91.
constexpr std::size_t RECORD_AT = 40;
// 91 = 40 + a 46-byte directory record + the 5-byte name; likewise 40 = a 30-byte local header +
// 5-byte name + 5 data bytes.
constexpr std::size_t END_AT = 91;

void patch(std::vector<std::uint8_t>& archive, std::size_t offset, std::uint64_t value, int width) {
    // Writes value little-endian over width bytes; at() throws if the offset runs past the
    // archive.
    for (int i = 0; i < width; ++i) archive.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

TEST_F(ExtractTest, RefusesAMalformedStructureBeforeWritingAnything) {
    const ZipEntry plain{.name = "a.txt", .data = "hello", .deflate = false};
    const ZipEntry zip64 = {.name = "a.txt", .data = "hello", .deflate = false, .zip64 = true};
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        std::string text;
    };
    const std::string invalid = "invalid Zip archive: ";
    // "a.txt" stores a whole local header and data of "b.txt", and b's record points there: b
    // begins inside a's data, not where a begins.
    const auto b_alone = build_zip({{.name = "b.txt", .data = "hello", .deflate = false}});
    // b's local header, its 5-byte name and its 5 data bytes: the first 40 bytes of b_alone.
    const std::string b_local(b_alone.begin(), b_alone.begin() + 30 + 5 + 5);
    const ZipEntry hiding_b{.name = "a.txt", .data = b_local, .deflate = false};
    // 30 + 5 is where a's data, and so the copy of b's header, begins.
    const ZipEntry b_inside{.name = "b.txt", .data = "hello", .deflate = false, .same_data_as = 0,
                            .shared_offset = 30 + 5};
    // End record fields at +4 disk number, +8 and +10 entry counts, +12 directory size, +16
    // directory offset; record fields at +20 compressed size, +28 name length, +42 local header
    // offset, name at +46. Both counts are patched together so only the count check fails.
    const std::vector<Case> cases = {
        {"more entries than records", {plain}, [](auto& a) { patch(a, END_AT + 8, 2, 2), patch(a, END_AT + 10, 2, 2); },
         invalid + "Entry count does not fit the central directory"},
        {"fewer entries than records", {plain}, [](auto& a) { patch(a, END_AT + 8, 0, 2), patch(a, END_AT + 10, 0, 2); },
         invalid + "Entry count does not match the central directory"},
        {"directory past the end", {plain}, [](auto& a) { patch(a, END_AT + 16, 1000, 4); },
         invalid + "Central directory outside the archive"},
        {"directory longer than the archive", {plain}, [](auto& a) { patch(a, END_AT + 12, 500, 4); },
         invalid + "Central directory outside the archive"},
        {"record signature", {plain}, [](auto& a) { patch(a, RECORD_AT, 0, 1); },
         invalid + "Central directory entry missing"},
        {"name past the directory", {plain}, [](auto& a) { patch(a, RECORD_AT + 28, 0xFFFF, 2); },
         invalid + "Central directory entry runs past the directory"},
        {"local header outside", {plain}, [](auto& a) { patch(a, RECORD_AT + 42, 0x7FFFFFFF, 4); },
         invalid + "Local file header outside the archive"},
        {"local header in the directory", {plain}, [](auto& a) { patch(a, RECORD_AT + 42, RECORD_AT - 10, 4); },
         invalid + "Local file header outside the archive"},
        {"local header missing", {plain}, [](auto& a) { patch(a, 0, 0, 1); }, invalid + "Local file header missing"},
        {"data past the directory", {plain}, [](auto& a) { patch(a, RECORD_AT + 20, 1000, 4); },
         invalid + "Entry data outside the archive"},
        {"two entries, one stream", {plain, {.name = "b.txt", .data = "hello", .deflate = false, .same_data_as = 0}},
         nullptr, invalid + "Entries overlap"},
        {"an entry inside another's data", {hiding_b, b_inside}, nullptr, invalid + "Entries overlap"},
        {"multi-disk", {plain}, [](auto& a) { patch(a, END_AT + 4, 1, 2); },
         "unsupported Zip archive: Multi-disk zip archives not supported"},
        {"extra field past its block", {zip64}, [](auto& a) { patch(a, RECORD_AT + 46 + 5 + 2, 100, 2); },
         invalid + "Invalid extra field"},
        {"ZIP64 extra field missing", {zip64}, [](auto& a) { patch(a, RECORD_AT + 46 + 5, 0x9999, 2); },
         invalid + "ZIP64 extra field missing"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        auto archive = build_zip(test_case.entries);
        if (test_case.damage) test_case.damage(archive);
        const auto result = extract_archive(archive, target, files);
        EXPECT_EQ(result ? "success" : display_text(result.error()), test_case.text);
        // Structural faults are found before extraction creates the target.
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST_F(ExtractTest, RefusesAZip64LocatorThatLeadsNowhere) {
    // With no comment the end record is the last 22 bytes and the 20-byte locator precedes it; the
    // locator's offset at +8 is set to 3, inside the first local header.
    auto archive = build_zip({{.name = "a.txt", .data = "hello"}}, {.zip64_end = true});
    patch(archive, archive.size() - 22 - 20 + 8, 3, 8);  // the locator's offset of the ZIP64 end record
    const auto result = extract_archive(archive, target, files);
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()), "invalid Zip archive: ZIP64 end record missing");
}

TEST_F(ExtractTest, ReadsZip64RecordsCommentsAndAppendedBytes) {
    const std::vector<ZipEntry> entries = {{.name = "a.txt", .data = "alpha", .zip64 = true},
                                           {.name = "b.txt", .data = "beta", .deflate = false}};
    struct Case {
        ZipOptions options;
        std::string appended;  // after the end record
    };
    // A ZIP64 end record with its locator, a comment, and 100 zero bytes after a short comment, so
    // the end record cannot be assumed to sit at a fixed distance from the end.
    std::vector<Case> cases(3);
    cases[0].options.zip64_end = true;
    cases[1].options.comment = "made by hand";
    cases[2].options.comment = "short";
    cases[2].appended = std::string(100, '\0');
    for (const auto& test_case : cases) {
        // Each case starts without the target folder.
        fs::remove_all(target);
        auto archive = build_zip(entries, test_case.options);
        archive.insert(archive.end(), test_case.appended.begin(), test_case.appended.end());
        const auto result = extract_archive(archive, target, files);
        ASSERT_TRUE(result) << display_text(result.error());
        EXPECT_EQ(read_text(target / "a.txt"), "alpha");
        EXPECT_EQ(read_text(target / "b.txt"), "beta");
    }
}

// 0xFFFF in the end record is a real count unless a ZIP64 locator says otherwise.
TEST_F(ExtractTest, ReadsAnArchiveOfExactly65535Entries) {
    // 65534 copies of one directory entry plus one file make 65535 records with no ZIP64 locator;
    // repeated directory entries are accepted.
    std::vector<ZipEntry> entries(65534, ZipEntry{.name = "d/", .data = "", .deflate = false});
    entries.push_back({.name = "d/last.txt", .data = "last"});
    const auto result = extract_archive(build_zip(entries), target, files);
    ASSERT_TRUE(result) << display_text(result.error());
    EXPECT_EQ(read_text(target / "d" / "last.txt"), "last");
}

TEST_F(ExtractTest, FileSystemFailuresAreIoErrors) {
    fs::create_directories(target);
    // The failure is keyed by the canonical path, which the extractor is expected to use for the
    // file.
    const auto root = files.canonical_path(target).value();
    files.fail(testing::FakeFileSystem::Operation::create_file, root / "onnxruntime.dll", os_code(OsCondition::access_denied));
    const auto result = extract({{.name = "brenvale.exe", .data = "app"}, {.name = "onnxruntime.dll", .data = "ort"},
                                 {.name = "later.dll", .data = "later"}});
    ASSERT_FALSE(result);
    EXPECT_EQ(display_text(result.error()),
              "i/o error: " + display_text(os_error(os_code(OsCondition::access_denied))));
    // The entry before the failing one stays written; the one after is never reached.
    EXPECT_TRUE(fs::exists(target / "brenvale.exe"));
    EXPECT_FALSE(fs::exists(target / "later.dll"));
}

}  // namespace
}  // namespace brenvale
