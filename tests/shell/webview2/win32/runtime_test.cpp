/*
 * Tests how the embedded browser runtime is found. runtime_library_path appends the fixed
 * subfolder, the architecture and the DLL name to a version folder. load_runtime reports the
 * missing-runtime message for folder lists that hold no loadable library, and
 * registered_runtime_folders puts the current user's registration first.
 */
#include "shell/webview2/runtime.h"

#include <gtest/gtest.h>

#include <fstream>

#include "support/scratch_folder.h"

namespace brenvale::webview2 {
namespace {

TEST(RuntimeLibrary, TheDllLiesInTheRegisteredFolderUnderItsArchitecture) {
    EXPECT_EQ(runtime_library_path(LR"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91)"),
              std::filesystem::path(
                  LR"(C:\Program Files (x86)\Microsoft\EdgeWebView\Application\120.0.2210.91\EBWebView\x64\EmbeddedBrowserWebView.dll)"));
}

TEST(RuntimeLibrary, NoUsableFolderIsTheMissingRuntime) {
    testing::ScratchFolder scratch;
    // A folder with something that is no DLL where the runtime's library belongs.
    const auto fake = runtime_library_path(scratch.path());
    std::filesystem::create_directories(fake.parent_path());
    std::ofstream(fake) << "not a library";
    // The cases are no folder at all, a folder that does not exist, the scratch folder whose
    // library is the text file written above, and a relative path.
    const std::vector<std::vector<std::filesystem::path>> cases = {
        {}, {scratch / "absent"}, {scratch.path()}, {L"relative\\folder"}};
    for (const auto& folders : cases) {
        auto loaded = load_runtime(folders);
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(display_text(loaded.error()), MISSING_RUNTIME_MESSAGE);
    }
}

TEST(RuntimeLibrary, TheCurrentUsersRegistrationComesFirst) {
    // Wine has no runtime, so the test's own prefix has no registration until this test writes one.
    EXPECT_TRUE(registered_runtime_folders().empty());
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, CLIENT_STATE_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                nullptr),
              ERROR_SUCCESS);
    // The value is written with its terminating null, hence (size() + 1) characters' worth of
    // bytes.
    const std::wstring folder = LR"(C:\Runtime\120.0.2210.91)";
    ::RegSetValueExW(key, L"EBWebView", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                     static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);

    // The registration is read and the key deleted before any assertion, so a failing check does
    // not leave it behind for later tests.
    const auto folders = registered_runtime_folders();
    ::RegDeleteKeyW(HKEY_CURRENT_USER, CLIENT_STATE_KEY);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), std::filesystem::path(folder));
}

}  // namespace
}  // namespace brenvale::webview2
