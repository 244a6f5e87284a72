/*
 * Pins down how the install folder, the app data folder and shortcut paths are built from known
 * folders held in a FakeFolders, and how join puts a folder and a name together. The expected
 * texts use the platform's own separator, so each test checks the same rules on Windows and
 * elsewhere. join works on text only: it adds one separator unless the folder already ends in one,
 * keeps whatever the name starts with and resolves nothing.
 */
#include "main/locations.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "main/product.h"
#include "support/fake_platform.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

using testing::FakeFolders;

#ifdef _WIN32
// No file is made under these folders; they are only joined as text.
constexpr const char* local_app_data = R"(C:\Users\user\AppData\Local)";
constexpr const char* roaming_app_data = R"(C:\Users\user\AppData\Roaming)";
constexpr const char* separator = "\\";
#else
constexpr const char* local_app_data = "/home/user/.local/share";
constexpr const char* roaming_app_data = "/home/user/.config";
constexpr const char* separator = "/";
#endif

TEST(InstallDir, JoinsLocalAppDataWithTheProductName) {
    FakeFolders folders;
    folders.known[KnownFolder::local_app_data] = path_from_utf8(local_app_data);
    const auto dir = install_dir(folders);
    EXPECT_EQ(path_text(dir), std::string(local_app_data) + separator + "Brenvale");
    EXPECT_EQ(path_text(join(dir, APP_EXE_NAME)), std::string(local_app_data) + separator + "Brenvale" + separator + "brenvale.exe");
    EXPECT_EQ(path_text(join(dir, UNINSTALLER_EXE_NAME)),
              std::string(local_app_data) + separator + "Brenvale" + separator + "uninstall.exe");
}

// On Windows either slash at the end counts, so "D:/data/" gains no backslash and keeps its
// forward slashes.
TEST(InstallDir, AddsNoSecondSeparatorToAFolderEndingInOne) {
    FakeFolders folders;
#ifdef _WIN32
    folders.known[KnownFolder::local_app_data] = path_from_utf8("D:\\");
    EXPECT_EQ(path_text(install_dir(folders)), "D:\\Brenvale");
    folders.known[KnownFolder::local_app_data] = path_from_utf8("D:/data/");
    EXPECT_EQ(path_text(install_dir(folders)), "D:/data/Brenvale");
#else
    folders.known[KnownFolder::local_app_data] = "/";
    EXPECT_EQ(path_text(install_dir(folders)), "/Brenvale");
    folders.known[KnownFolder::local_app_data] = "/data/";
    EXPECT_EQ(path_text(install_dir(folders)), "/data/Brenvale");
#endif
}

// With no known folder set, each helper falls back to its bare name, so the results are relative
// to the current folder.
TEST(InstallDir, FallsBackToRelativeNamesWhenTheFolderIsUnresolved) {
    const FakeFolders folders;
    EXPECT_EQ(path_text(install_dir(folders)), "Brenvale");
    EXPECT_TRUE(install_dir(folders).is_relative());
    EXPECT_EQ(path_text(join(install_dir(folders), APP_EXE_NAME)), std::string("Brenvale") + separator + "brenvale.exe");
    EXPECT_EQ(path_text(app_data_dir(folders)), "com.brenvale.desktop");
}

TEST(AppDataDir, JoinsRoamingAppDataWithTheAppIdentifier) {
    FakeFolders folders;
    folders.known[KnownFolder::roaming_app_data] = path_from_utf8(roaming_app_data);
    EXPECT_EQ(path_text(app_data_dir(folders)), std::string(roaming_app_data) + separator + "com.brenvale.desktop");
}

// install_dir reads the known folder on each call, so a Local folder that moves between calls
// shows up in the next result.
TEST(InstallDir, FollowsARedirectionBetweenTwoCalls) {
    FakeFolders folders;
    folders.known[KnownFolder::local_app_data] = path_from_utf8(local_app_data);
    const auto before = install_dir(folders);
    folders.known[KnownFolder::local_app_data] = path_from_utf8(roaming_app_data);
    EXPECT_NE(install_dir(folders), before);
    EXPECT_EQ(path_text(install_dir(folders)), std::string(roaming_app_data) + separator + "Brenvale");
}

// START_MENU_PROGRAMS holds forward slashes; joining it and the file name separately puts the
// platform separator before the name, while one "/"-joined name keeps slashes throughout. The two
// texts differ, and the second half shows that they name one file on disk.
TEST(StartMenuShortcut, BothSpellingsNameOneFile) {
    FakeFolders folders;
    folders.known[KnownFolder::roaming_app_data] = path_from_utf8(roaming_app_data);
    const auto roaming = *known_folder_path(folders, KnownFolder::roaming_app_data);
    const auto install_side = join(join(roaming, START_MENU_PROGRAMS), SHORTCUT_FILE_NAME);
    const auto uninstall_side = join(roaming, std::string(START_MENU_PROGRAMS) + "/" + std::string(SHORTCUT_FILE_NAME));
    EXPECT_EQ(path_text(install_side), std::string(roaming_app_data) + separator +
                                           "Microsoft/Windows/Start Menu/Programs" + separator + "Brenvale.lnk");
    EXPECT_EQ(path_text(uninstall_side),
              std::string(roaming_app_data) + separator + "Microsoft/Windows/Start Menu/Programs/Brenvale.lnk");

    // On a real folder the two reach the same file.
    testing::ScratchFolder scratch;
    const auto programs = join(scratch.path(), START_MENU_PROGRAMS);
    std::filesystem::create_directories(programs);
    // Writes the shortcut through the separately joined path, then looks it up through the
    // single-string spelling.
    std::ofstream(join(programs, SHORTCUT_FILE_NAME)) << "link";
    EXPECT_TRUE(std::filesystem::exists(
        join(scratch.path(), std::string(START_MENU_PROGRAMS) + "/" + std::string(SHORTCUT_FILE_NAME))));
}

// Each row gives folder, name and the exact joined text; on Windows a leading slash or backslash
// in the name is kept after the added separator, a bare drive "C:" still gets a backslash, and an
// empty folder leaves the name alone.
TEST(Join, PutsOneSeparatorBetweenFolderAndNameAsWritten) {
    struct Case {
        const char* folder;
        const char* name;
        const char* joined;
    };
    const Case cases[] = {
#ifdef _WIN32
        {"C:", "Brenvale", "C:\\Brenvale"},  // a bare drive is a folder text like any other
        {"C:\\Users", "/Brenvale", "C:\\Users\\/Brenvale"},  // a leading slash does not replace the folder
        {"C:\\Users", "\\Brenvale", "C:\\Users\\\\Brenvale"},
        {"\\\\server\\share", "Brenvale", "\\\\server\\share\\Brenvale"},
        {"C:\\Users\\", "a/b", "C:\\Users\\a/b"},
        {"C:/Users/", "a", "C:/Users/a"},
        {"Brenvale", "..\\x", "Brenvale\\..\\x"},  // nothing is resolved
#else
        {"/home/user", "/Brenvale", "/home/user//Brenvale"},
        {"/home/user/", "a/b", "/home/user/a/b"},
        {"Brenvale", "../x", "Brenvale/../x"},
#endif
        {"", "Brenvale", "Brenvale"},
    };
    // The streamed folder and name label the failing row.
    for (const auto& [folder, name, joined] : cases) {
        EXPECT_EQ(path_text(join(path_from_utf8(folder), name)), joined) << folder << " + " << name;
    }
}

}  // namespace
}  // namespace brenvale
