// Links on the host layer (Wine cannot make them): link entries of the archive, and links that
// stand on an entry's path.
#include <gtest/gtest.h>

#include <fstream>

#include "main/install/extract.h"
#include "main/install/zip_builder.h"
#include "support/fake_platform.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;
using testing::build_zip;
using testing::UNIX_LINK_ATTRIBUTES;
using testing::ZipEntry;

// Builds a Unix-host (host 3) entry that carries the link attributes. Its data is the link's
// target text rather than file content, and extraction is expected to turn it into a symbolic
// link.
ZipEntry link_entry(std::string name, std::string target) {
    return {.name = std::move(name), .data = std::move(target), .host = 3, .external_attributes = UNIX_LINK_ATTRIBUTES};
}

// Each test extracts into `target`, which sits beside an `outside` folder that hostile links aim
// at. Any write that escapes the target therefore shows up in `outside`.
class ExtractLinksTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    testing::FakeFileSystem files;
    fs::path target = scratch / "Brenvale";
    fs::path outside = scratch / "outside";

    void SetUp() override {
        fs::create_directories(target);
        fs::create_directories(outside);
    }
    // Extracts an archive built from `entries` through the fake file system and returns "success"
    // or the error's display text. Each case then checks a single string.
    std::string error_of(const std::vector<ZipEntry>& entries) {
        const auto result = extract_archive(build_zip(entries), target, files);
        return result ? "success" : display_text(result.error());
    }
};

// Targets are stored exactly as written. "lib/../lib/real.so" leaves lib and comes back without
// ever climbing above the target folder, so it is accepted.
TEST_F(ExtractLinksTest, CreatesLinksThatStayInside) {
    ASSERT_EQ(error_of({{.name = "lib/real.so", .data = "so"}, link_entry("lib/current.so", "real.so"),
                        link_entry("top.so", "lib/../lib/real.so")}),
              "success");
    EXPECT_EQ(fs::read_symlink(target / "lib" / "current.so"), "real.so");
    EXPECT_EQ(fs::read_symlink(target / "top.so"), "lib/../lib/real.so");
}

// A link needs both a Unix host and a link mode. The MS-DOS-host entry and the Unix entry with a
// regular-file mode (in the upper 16 bits) both become plain files that hold the text
// "/etc/passwd".
TEST_F(ExtractLinksTest, OnlyUnixEntriesWithALinkModeAreLinks) {
    ASSERT_EQ(error_of({{.name = "dos.txt", .data = "/etc/passwd", .host = 0, .external_attributes = UNIX_LINK_ATTRIBUTES},
                        {.name = "plain.txt", .data = "/etc/passwd", .host = 3, .external_attributes = 0100644u << 16}}),
              "success");
    EXPECT_EQ(fs::symlink_status(target / "dos.txt").type(), fs::file_type::regular);
    EXPECT_EQ(fs::symlink_status(target / "plain.txt").type(), fs::file_type::regular);
}

TEST_F(ExtractLinksTest, RefusesHostileLinkEntries) {
    struct Case {
        ZipEntry entry;
        const char* text;
    };
    // Each of these is refused and leaves no link: an absolute path, a drive path, a climb past
    // the target ("sub/climb" goes up two levels from target/sub to the target's parent), bytes
    // that are not UTF-8, and a 40000-character target.
    const std::vector<Case> cases = {
        {link_entry("abs", outside.string()), "invalid Zip archive: Invalid symlink target path"},
        {link_entry("drive", "C:\\Windows"), "invalid Zip archive: Invalid symlink target path"},
        {link_entry("climb", "../outside"), "invalid Zip archive: Invalid symlink target path"},
        {link_entry("sub/climb", "../../outside"), "invalid Zip archive: Invalid symlink target path"},
        {link_entry("bytes", "\xff\xfe"), "invalid Zip archive: Invalid UTF-8 as symlink target"},
        {link_entry("huge", std::string(40000, 'a')), "invalid Zip archive: Invalid symlink target path"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.entry.name);
        EXPECT_EQ(error_of({test_case.entry}), test_case.text);
        EXPECT_FALSE(fs::is_symlink(target / test_case.entry.name));
    }
}

// Each case puts a link at or above a plain entry's path. A link that leads outside is refused as
// a bad link target, and one that leads back inside is refused as a bad base path, so nothing is
// written through a link either way.
TEST_F(ExtractLinksTest, NeverWritesThroughALinkOnTheWay) {
    std::ofstream(outside / "brenvale.exe") << "theirs";
    fs::create_directories(target / "inner");
    struct Case {
        const char* link;  // below the target folder
        fs::path link_target;
        const char* entry;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"brenvale.exe", outside / "brenvale.exe", "brenvale.exe", "invalid Zip archive: Invalid symlink target path"},
        {"sub", outside, "sub/brenvale.exe", "invalid Zip archive: Invalid symlink target path"},
        {"sub", "../outside", "sub/brenvale.exe", "invalid Zip archive: Invalid symlink target path"},
        {"sub", "inner", "sub/brenvale.exe", "invalid Zip archive: Invalid base path"},
        {"brenvale.exe", "inner/brenvale.exe", "brenvale.exe", "invalid Zip archive: Invalid base path"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.entry + (" -> " + test_case.link_target.string()));
        fs::create_symlink(test_case.link_target, target / test_case.link);
        EXPECT_EQ(error_of({{.name = test_case.entry, .data = "ours"}}), test_case.text);
        // Removing the link after each case keeps the cases independent. fs::remove deletes the
        // link itself, not what it points at.
        fs::remove(target / test_case.link);
    }
    // The outside file still reads "theirs" and `inner` is still empty, so no case wrote through
    // its link.
    std::string theirs;
    std::ifstream(outside / "brenvale.exe") >> theirs;
    EXPECT_EQ(theirs, "theirs");
    EXPECT_TRUE(fs::is_empty(target / "inner"));
}

TEST_F(ExtractLinksTest, ALinkFromTheSameArchiveIsNotFollowedEither) {
    // "alias" links to the folder "real/" made earlier in the same archive, so "alias/x.txt" would
    // land inside real. It is refused, and real stays empty.
    EXPECT_EQ(error_of({{.name = "real/", .data = ""}, link_entry("alias", "real/"), {.name = "alias/x.txt", .data = "x"}}),
              "invalid Zip archive: Invalid base path");
    EXPECT_TRUE(fs::is_empty(target / "real"));
}

// A target is judged where it really leads: through links that an earlier entry made or
// that already stand in the folder, with ".." stepping out of the real folder.
TEST_F(ExtractLinksTest, JudgesATargetWhereItReallyLeads) {
    const std::string refused = "invalid Zip archive: Invalid symlink target path";
    struct Case {
        const char* what;
        std::vector<ZipEntry> entries;
        std::string text;
    };
    // In the first case a/l resolves to the target itself, so "a/l/../outside/victim" reaches the
    // sibling `outside`, even though read as text it stays under a/. "d/../outside" escapes only
    // once d becomes a link to ".", and the p, q loop never resolves. The last two cases stay
    // inside, and "current/.." ends at the target folder itself, which is accepted.
    const std::vector<Case> cases = {
        {"through a link back up",
         {{.name = "a/", .data = ""}, link_entry("a/l", ".."), link_entry("uninstall.exe", "a/l/../outside/victim")},
         refused},
        {"back out of a name that a later link fills",
         {link_entry("x", "d/../outside/victim"), link_entry("d", ".")}, refused},
        {"a loop of links", {link_entry("p", "q"), link_entry("q", "p"), link_entry("r", "p/x")}, refused},
        {"a chain of links inside", {{.name = "libfoo.so.1.2", .data = "so"}, link_entry("libfoo.so.1", "libfoo.so.1.2"),
                                     link_entry("libfoo.so", "libfoo.so.1")}, "success"},
        {"through a folder link inside", {{.name = "lib/real.so", .data = "so"}, link_entry("current", "lib/"),
                                          link_entry("top.so", "current/real.so"), link_entry("up", "current/..")},
         "success"},
    };
    for (const auto& test_case : cases) {
        SCOPED_TRACE(test_case.what);
        // Recreating the target each time keeps links from one case out of the next.
        fs::remove_all(target);
        fs::create_directories(target);
        EXPECT_EQ(error_of(test_case.entries), test_case.text);
    }
    // Nothing may appear in `outside` from any case, whether it was refused or accepted.
    EXPECT_TRUE(fs::is_empty(outside));
}

TEST_F(ExtractLinksTest, JudgesATargetThroughALinkLeftInTheFolder) {
    // A link made before extraction counts too. "old/file" leads through it into `outside`, so
    // "new" is refused.
    fs::create_symlink(outside, target / "old");
    EXPECT_EQ(error_of({link_entry("new", "old/file")}), "invalid Zip archive: Invalid symlink target path");
    EXPECT_FALSE(fs::is_symlink(target / "new"));
}

}  // namespace
}  // namespace brenvale
