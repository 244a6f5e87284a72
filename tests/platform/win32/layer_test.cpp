// The win32 layer against the real system (under Wine in this project's runs).
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "platform/os_error.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/processes.h"
#include "platform/win32/registry.h"
#include "support/registry_bytes.h"
#include "support/scratch_folder.h"

namespace brenvale::win32 {
namespace {

// Lives under the current user; TearDown removes it after each test so runs start from no key.
constexpr std::string_view test_key = R"(Software\BrenvaleLayerTest)";

class Win32RegistryTest : public ::testing::Test {
protected:
    // The result is ignored because a test may already have deleted the key.
    void TearDown() override { (void)registry.delete_tree(RegistryRoot::current_user, test_key); }
    Win32Registry registry;
};

TEST_F(Win32RegistryTest, ReadsBackAValueLongerThanTheFirstBuffer) {
    auto key = registry.create_user_key(std::string(test_key) + R"(\Sub)");
    ASSERT_TRUE(key.has_value()) << display_text(key.error());
    const std::string long_text(3000, 'v');  // 6002 bytes as UTF-16
    // The read must take this value whole, not cut at its first buffer's size.
    ASSERT_TRUE((*key)->set_value("Long", string_value(long_text)));
    const auto read = (*key)->query_value("Long");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(*read, string_value(long_text));
}

TEST_F(Win32RegistryTest, ReturnsMultiAndExpandStringsRaw) {
    auto key = registry.create_user_key(test_key);
    ASSERT_TRUE(key.has_value());
    // The lengths 10 and 9 are passed explicitly because building from a bare pointer would stop
    // at the first embedded NUL. For example, "1.0\0beta\0\0" is 3+1+4+1+1 = 10 units.
    const auto multi = testing::utf16_registry_value(std::u16string(u"1.0\0beta\0\0", 10), registry_type::multi_sz);
    // An expand string comes back raw, so %TEMP% is not expanded.
    const auto expand = testing::utf16_registry_value(std::u16string(u"%TEMP%\\x\0", 9), registry_type::expand_sz);
    ASSERT_TRUE((*key)->set_value("Multi", multi));
    ASSERT_TRUE((*key)->set_value("Expand", expand));
    auto reader = registry.open_key(RegistryRoot::current_user, test_key);
    ASSERT_TRUE(reader.has_value());
    EXPECT_EQ(*(*reader)->query_value("Multi"), multi);
    EXPECT_EQ(*(*reader)->query_value("expand"), expand);  // names compare without case
    // A missing value reports the system's not-found code rather than an empty value.
    EXPECT_EQ((*reader)->query_value("Missing").error().os_code, ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32RegistryTest, DeletesATree) {
    ASSERT_TRUE(registry.create_user_key(std::string(test_key) + R"(\shell\open\command)"));
    ASSERT_TRUE(registry.delete_tree(RegistryRoot::current_user, test_key));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, test_key));
    // Deleting the same tree again reports not found.
    EXPECT_EQ(registry.delete_tree(RegistryRoot::current_user, test_key).error().os_code, ERROR_FILE_NOT_FOUND);
}

TEST(Win32Folders, ResolvesTheKnownFoldersAndTheTemporaryFolder) {
    const Win32Folders folders;
    for (KnownFolder folder : {KnownFolder::local_app_data, KnownFolder::roaming_app_data}) {
        const auto path = folders.known_folder(folder);
        ASSERT_TRUE(path.has_value());
        EXPECT_TRUE(path->is_absolute());
        EXPECT_TRUE(std::filesystem::is_directory(*path));
    }
    const auto temporary = folders.temporary_folder();
    ASSERT_TRUE(temporary.has_value());
    // The temporary folder is returned with its trailing backslash.
    EXPECT_EQ(temporary->native().back(), L'\\');
}

// Arguments with no space or quote stay as they are, and an empty one becomes "". A quote inside
// gets a backslash. Backslashes before the closing quote are doubled, so "C:\dir with space\"
// cannot escape it. Backslashes elsewhere stay unchanged.
TEST(Win32Processes, QuotesEachArgumentByTheStandardRules) {
    struct Case {
        std::wstring argument, quoted;
    };
    const Case cases[] = {{L"--staged", L"--staged"},
                          {L"", L"\"\""},
                          {L"a b", L"\"a b\""},
                          {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
                          {L"C:\\dir with space\\", L"\"C:\\dir with space\\\\\""},
                          {L"back\\\\slash", L"back\\\\slash"}};
    for (const auto& c : cases) EXPECT_EQ(quote_argument(c.argument), c.quoted);
}

TEST(Win32Processes, StartsAChildThatReceivesItsArgumentsUnchanged) {
    testing::ScratchFolder scratch;
    Win32Processes processes;
    const auto self = processes.current_executable();
    ASSERT_TRUE(self.has_value());
    const auto out = scratch / "arguments.txt";
    // The child writes each argument after the output path to that file, one per line. The output
    // shows an empty argument, a trailing backslash, embedded quotes and UTF-8 text all arrived
    // intact.
    const std::vector<std::string> arguments = {"--echo-arguments", path_text(out), "--uninstall", "a b",
                                                "say \"hi\"", "", "tail\\", "caf\xc3\xa9"};
    auto child = processes.start(*self, arguments, StartOptions{.no_window = true});
    ASSERT_TRUE(child.has_value()) << display_text(child.error());
    ASSERT_TRUE((*child)->wait());
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "--uninstall\na b\nsay \"hi\"\n\ntail\\\ncaf\xc3\xa9\n");

    const auto missing = processes.start(scratch / "missing.exe", {}, {});
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().os_code, ERROR_FILE_NOT_FOUND);
}

TEST(Win32OsError, UsesTheSystemMessageForTheCode) {
    wchar_t buffer[512] = {};
    // The expected text comes from the system for the same code. Trailing whitespace is trimmed
    // because system messages end with a line break.
    const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 2, 0,
                                          buffer, 512, nullptr);
    std::wstring expected(buffer, length);
    while (!expected.empty() && iswspace(expected.back())) expected.pop_back();
    const Error error = os_error(2);
    EXPECT_EQ(error.message, utf16_to_utf8(std::u16string(expected.begin(), expected.end())));
    EXPECT_EQ(display_text(error), error.message + " (os error 2)");
}

TEST(Win32FileSystem, CreatesRemovesAndCopies) {
    testing::ScratchFolder scratch;
    Win32FileSystem files;
    ASSERT_TRUE(files.create_directories(scratch / "a" / "b" / "c"));
    // Creating a folder tree that already exists succeeds.
    ASSERT_TRUE(files.create_directories(scratch / "a" / "b"));
    std::ofstream(scratch / "a" / "b" / "c" / "f.txt") << "12345";
    EXPECT_EQ(files.metadata(scratch / "a" / "b" / "c" / "f.txt")->size, 5u);
    EXPECT_EQ(*files.entry_kind(scratch / "a"), EntryKind::directory);
    EXPECT_EQ(*files.entry_kind(scratch / "nothing"), EntryKind::none);
    // A file in the way makes folder creation fail with ERROR_ALREADY_EXISTS.
    const auto blocked = files.create_directories(scratch / "a" / "b" / "c" / "f.txt");
    ASSERT_FALSE(blocked.has_value());
    EXPECT_EQ(blocked.error().os_code, ERROR_ALREADY_EXISTS);

    ASSERT_TRUE(files.copy_file(scratch / "a" / "b" / "c" / "f.txt", scratch / "copy.txt"));
    ASSERT_TRUE(files.copy_file(scratch / "a" / "b" / "c" / "f.txt", scratch / "copy.txt"));  // replaces
    const auto canonical = files.canonical_path(scratch / "a");
    ASSERT_TRUE(canonical.has_value());
    EXPECT_EQ(canonical->native().rfind(L"\\\\?\\", 0), 0u);  // extended-length form

    ASSERT_TRUE(files.remove_tree(scratch / "a"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "a"));
}

TEST(Win32FileSystem, StopsAtAFileHeldOpen) {
    testing::ScratchFolder scratch;
    Win32FileSystem files;
    std::filesystem::create_directories(scratch / "d");
    std::ofstream(scratch / "d" / "held") << "x";
    // Opening with share mode 0 blocks every other open, including the one removal needs.
    const HANDLE held = ::CreateFileW((scratch / "d" / "held").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto removed = files.remove_tree(scratch / "d");
    ::CloseHandle(held);
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error().os_code, ERROR_SHARING_VIOLATION);
}

// A hard link left in a folder (Wine makes no symbolic links) is replaced, never written through.
TEST(Win32FileSystem, MakesEveryFileNewSoThatAHardLinkInItsPlaceIsBroken) {
    for (const bool copy : {false, true}) {
        SCOPED_TRACE(copy);
        testing::ScratchFolder scratch;
        const auto outside = scratch / "outside.txt";
        const auto path = scratch / "uninstall.exe";
        std::ofstream(outside) << "theirs";
        std::ofstream(scratch / "source.exe") << "ours";
        // path and outside are now two names of one file, so writing through path in place would
        // change outside too.
        ASSERT_TRUE(::CreateHardLinkW(path.c_str(), outside.c_str(), nullptr));

        Win32FileSystem files;
        if (copy) {
            ASSERT_TRUE(files.copy_file(scratch / "source.exe", path));
        } else {
            auto file = files.create_file(path);
            ASSERT_TRUE(file.has_value()) << display_text(file.error());
            const std::string text = "ours";
            // The text is written as a span of bytes.
            ASSERT_TRUE((*file)->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
            ASSERT_TRUE((*file)->close());
        }
        std::ifstream theirs(outside), ours(path);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ours), {}), "ours");
    }
}

TEST(Win32FileSystem, AFileInUseIsNotReplaced) {
    testing::ScratchFolder scratch;
    Win32FileSystem files;
    const auto path = scratch / "brenvale.exe";
    std::ofstream(path) << "running";
    std::ofstream(scratch / "source.exe") << "new";
    // The running file is held without sharing, so neither creating nor copying over it can
    // proceed.
    const HANDLE held = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto created = files.create_file(path);
    const auto copied = files.copy_file(scratch / "source.exe", path);
    ::CloseHandle(held);
    ASSERT_FALSE(created.has_value());
    EXPECT_EQ(created.error().os_code, ERROR_SHARING_VIOLATION);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().os_code, ERROR_SHARING_VIOLATION);
    std::ifstream kept(path);
    // Both refused writes left the held file's contents as they were.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "running");
}

}  // namespace
}  // namespace brenvale::win32
