/*
 * Checks the shortcut writer byte by byte against a hand-made reference file. It also checks
 * single pieces: the 32-bit size field, the items written for one name, and the item list for a
 * path without a drive. The ShellLinkFiles fixture then drives make_shell_link and
 * write_shell_link over a FakeFileSystem in a scratch folder. It covers where the target's size
 * and stored name come from, how OS failures come back, and that an existing hard or symbolic link
 * at the shortcut's path is replaced rather than written through. same_bytes turns any mismatch
 * into a message that names the first differing offset.
 */
#include "main/shortcuts/shell_link.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/text.h"
#include "platform/os_error.h"
#include "main/shortcuts/brenvale_exe_link_fixture.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/links.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

using testing::FakeFileSystem;
using testing::ScratchFolder;

// Formats at most eight bytes from `offset`, each as two hex digits and a space; for example
// {0x4C, 0x00} from offset 0 gives "4C 00 ". An offset at or past the end gives "(end)", which is
// how the shorter buffer shows up in same_bytes.
std::string hex_around(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::string text;
    for (std::size_t i = offset; i < bytes.size() && i < offset + 8; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", bytes[i]);
        text += byte;
    }
    return text.empty() ? "(end)" : text;
}

// Names the first offset where the two differ, with the bytes from there on.
::testing::AssertionResult same_bytes(std::span<const std::uint8_t> actual, std::span<const std::uint8_t> expected) {
    // If one buffer is a prefix of the other, the loop stops at `common` but the sizes differ, so
    // this is still a failure, reported at the shorter buffer's length.
    const std::size_t common = std::min(actual.size(), expected.size());
    std::size_t offset = 0;
    while (offset < common && actual[offset] == expected[offset]) ++offset;
    if (offset == common && actual.size() == expected.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "first difference at offset " << offset << ": written "
                                         << hex_around(actual, offset) << "expected " << hex_around(expected, offset)
                                         << "(sizes " << actual.size() << " and " << expected.size() << ")";
}

std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t offset) {
    // Reads four bytes as a little-endian value. The top byte is widened to uint32 before the
    // 24-bit shift so the result stays unsigned. Nothing checks bounds, so offset + 3 must lie
    // inside the buffer.
    return bytes[offset] | (bytes[offset + 1] << 8) | (bytes[offset + 2] << 16) | (std::uint32_t(bytes[offset + 3]) << 24);
}

// Where the tests below read the recorded target size out of the written bytes.
constexpr std::size_t file_size_offset = 52;

// The installed executable, with its folder as the second path and its bare name third; only the
// size varies between tests.
ShellLinkTarget brenvale_exe_target(std::uint64_t size) {
    return ShellLinkTarget{R"(C:\Users\user\AppData\Local\Brenvale\brenvale.exe)",
                           R"(C:\Users\user\AppData\Local\Brenvale)", "brenvale.exe", size, false};
}

TEST(ShellLink, MatchesTheHandMadeFileForTheInstalledExecutable) {
    // The size is written into the bytes, so only fixture_target_size can make them equal the
    // hand-made file.
    EXPECT_TRUE(same_bytes(shell_link_bytes(brenvale_exe_target(testing::fixture_target_size)),
                           testing::brenvale_exe_link));
}

TEST(ShellLink, RecordsTheLow32BitsOfALargeTarget) {
    // 0x1'2345'6789 needs 33 bits; the field must hold 0x2345'6789, the low 32 bits, rather than
    // fail or saturate.
    const auto bytes = shell_link_bytes(brenvale_exe_target(0x1'2345'6789));
    EXPECT_EQ(u32_at(bytes, file_size_offset), 0x2345'6789u);
}

TEST(ShellLink, StoresANonAsciiNameAsUtf16InBothNames) {
    const std::uint8_t jose_folder[] = {
        0x3A, 0x00, 0x35, 0x00,                          // size 58, folder with a UTF-16 name, zero
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // file size, modified
        0x10, 0x00,                                      // attributes
        'J', 0, 'o', 0, 's', 0, 0xE9, 0, 0, 0,           // primary name "José" and a zero unit
        0x22, 0x00, 0x08, 0x00, 0x04, 0x00, 0xEF, 0xBE,  // block 34, version 8, signature
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // created, accessed
        0x2A, 0x00, 0x00, 0x00, 0x00, 0x00,
        'J', 0, 'o', 0, 's', 0, 0xE9, 0, 0, 0,           // long name
        0x14, 0x00,
    };
    ByteBuffer item;
    // The name goes in as UTF-8 and must come out as UTF-16 units in both the primary and the long
    // name, as the table shows.
    write_file_entry_item(item, "José", true);
    EXPECT_TRUE(same_bytes(item, jose_folder));

    struct Case {
        const char* name;
        bool is_folder;
        std::uint8_t type;
    };
    // Each case checks three things. The type byte at offset 2 must differ between folder and file
    // and between the plain and the non-ASCII names. Byte 12 must hold 0x10 for folders or 0x20
    // for files. The first two bytes, little-endian, must equal the item's whole length.
    for (const auto& [name, is_folder, type] : {Case{"Users", true, 0x31}, Case{"brenvale.exe", false, 0x32},
                                                Case{"Zoë", true, 0x35}, Case{"😀.exe", false, 0x36}}) {
        ByteBuffer bytes;
        write_file_entry_item(bytes, name, is_folder);
        EXPECT_EQ(bytes[2], type) << name;
        EXPECT_EQ(bytes[12], is_folder ? 0x10 : 0x20) << name;
        EXPECT_EQ(bytes[0] | (bytes[1] << 8), bytes.size()) << name;
    }
}

TEST(ShellLink, GivesAPathWithoutADriveTheRootAndOneItemPerComponent) {
    // Two placeholder bytes for the list size, filled in once all the items are appended.
    ByteBuffer expected = {0, 0};
    write_root_item(expected);
    for (const char* folder : {"home", "user", ".local", "share", "Brenvale"}) write_file_entry_item(expected, folder, true);
    write_file_entry_item(expected, "brenvale.exe", false);
    // Two zero bytes end the list. The size at the front counts everything after itself, so it is
    // the total less two, stored low byte first.
    expected.insert(expected.end(), {0, 0});
    expected[0] = static_cast<std::uint8_t>(expected.size() - 2);
    expected[1] = static_cast<std::uint8_t>((expected.size() - 2) >> 8);

    ByteBuffer list;
    // A POSIX-style path has no drive, so the list starts at the root item. It then has one folder
    // item per component and a file item for the last name.
    write_link_target_id_list(list, "/home/user/.local/share/Brenvale/brenvale.exe", false);
    EXPECT_TRUE(same_bytes(list, expected));
}

using testing::read_text;
using testing::write_text;

// Members are built in declaration order, so `scratch` exists before `link_path` and `outside` are
// formed from it.
class ShellLinkFiles : public ::testing::Test {
protected:
    ScratchFolder scratch;
    FakeFileSystem files;
    std::filesystem::path link_path = scratch / "Brenvale.lnk";
    std::filesystem::path outside = scratch / "outside.txt";  // a file of someone else's

    // Writes the shortcut over the link at `link_path` to `outside`, which must not change.
    void write_over_the_link() {
        // After the write, `outside` must keep its text and a link count of 1. `link_path` must be
        // a file of its own, not a symbolic link and with one name, holding exactly the shortcut
        // bytes.
        const auto written = write_shell_link(files, link_path, testing::brenvale_exe_link);
        ASSERT_TRUE(written) << display_text(written.error());
        EXPECT_EQ(read_text(outside), "theirs");
        EXPECT_EQ(testing::link_count(outside), 1u);
        EXPECT_FALSE(testing::is_symbolic_link(link_path));
        EXPECT_EQ(testing::link_count(link_path), 1u);
        const std::string shortcut = read_text(link_path);
        EXPECT_TRUE(same_bytes(std::span(reinterpret_cast<const std::uint8_t*>(shortcut.data()), shortcut.size()),
                               testing::brenvale_exe_link));
    }
};

TEST_F(ShellLinkFiles, TakesTheSizeAndTheStoredNameFromTheTarget) {
    write_text(scratch / "Brenvale.EXE", std::string(1234, 'x'));
#ifdef _WIN32
    const auto target = scratch / "brenvale.exe";  // the file system keeps the name's own case
#else
    const auto target = scratch / "brenvale.exe";
    // The link's name is lower case but the file it resolves to is Brenvale.EXE, so the stored
    // name must come from the resolved target, as does the 1234-byte size.
    std::filesystem::create_symlink("Brenvale.EXE", target);
#endif
    const auto link = make_shell_link(files, target);
    ASSERT_TRUE(link.has_value()) << display_text(link.error());
    // The expected shortcut uses the scratch folder as the working folder, plus the resolved name
    // and size.
    EXPECT_TRUE(same_bytes(*link, shell_link_bytes(ShellLinkTarget{path_text(target), path_text(scratch.path()),
                                                                   "Brenvale.EXE", 1234, false})));
}

TEST_F(ShellLinkFiles, FailsWithTheOsErrorWhenTheTargetCannotBeRead) {
    // Nothing exists at the path yet, so reading the target fails with an OS error.
    const auto missing = make_shell_link(files, scratch / "brenvale.exe");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().kind, Error::Kind::os);

    write_text(scratch / "brenvale.exe", "x");
    // The file now exists, but resolving its canonical path is made to fail; the OS code from that
    // failure must come back unchanged.
    files.fail(FakeFileSystem::Operation::canonical_path, scratch / "brenvale.exe", os_code(OsCondition::access_denied));
    const auto unresolved = make_shell_link(files, scratch / "brenvale.exe");
    ASSERT_FALSE(unresolved.has_value());
    EXPECT_EQ(unresolved.error().os_code, os_code(OsCondition::access_denied));
}

TEST_F(ShellLinkFiles, WritesOverALongerFileAndReportsAFailedCreate) {
    const auto link_path = scratch / "Brenvale.lnk";
    // A 5000-byte file is far longer than the shortcut, so any tail left after the write would
    // show up as a size mismatch in same_bytes.
    write_text(link_path, std::string(5000, 'o'));
    ASSERT_TRUE(write_shell_link(files, link_path, testing::brenvale_exe_link));
    const std::string written = read_text(link_path);
    EXPECT_TRUE(same_bytes(std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()),
                           testing::brenvale_exe_link));

    // The parent folder does not exist, so creating the file fails and that surfaces as an OS
    // error.
    const auto in_missing_folder = write_shell_link(files, scratch / "missing" / "Brenvale.lnk", testing::brenvale_exe_link);
    ASSERT_FALSE(in_missing_folder.has_value());
    EXPECT_EQ(in_missing_folder.error().kind, Error::Kind::os);
}

// An earlier shortcut may be a second name of someone else's file, or a link to one: the new
// shortcut replaces it and leaves that file alone.
TEST_F(ShellLinkFiles, AHardLinkAtTheShortcutsPathIsReplacedNeverWrittenThrough) {
    write_text(outside, "theirs");
    // outside.txt and Brenvale.lnk are now two names of one file, so writing in place would change
    // "theirs".
    const auto made = testing::make_hard_link(outside, link_path);
    ASSERT_TRUE(made) << display_text(made.error());
    write_over_the_link();
}

TEST_F(ShellLinkFiles, ASymbolicLinkAtTheShortcutsPathIsReplacedNeverWrittenThrough) {
    write_text(outside, "theirs");
    // When no link can be made, the test is skipped with the reason instead of failing.
    if (const auto made = testing::make_symbolic_link(outside, link_path); !made) {
        GTEST_SKIP() << "no symbolic link can be made here: " << display_text(made.error());
    }
    write_over_the_link();
}

}  // namespace
}  // namespace brenvale
