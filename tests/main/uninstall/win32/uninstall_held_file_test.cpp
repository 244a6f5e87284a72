// The engine over the real Win32 files, where a file in use cannot be deleted.
#include <gtest/gtest.h>
#include <windows.h>

#include "main/engines.h"
#include "main/uninstall/installed_machine.h"

namespace brenvale {
namespace {

using testing::InstalledMachine;
using testing::is_present;

// Open without sharing, as a running app holds its own files.
class HeldFile {
public:
    // A share mode of 0 refuses every other open, so deleting the file fails while this handle
    // lives. A failed open leaves INVALID_HANDLE_VALUE, which held() reports.
    explicit HeldFile(const std::filesystem::path& path)
        : handle_(
              ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    // Copying is deleted so the one handle is closed exactly once.
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    ~HeldFile() {
        if (held()) ::CloseHandle(handle_);
    }
    [[nodiscard]] bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE handle_;
};

TEST(UninstallOnWindows, AFileInUseStaysAndTheLaterStepsStillRun) {
    InstalledMachine machine;
    machine.install();
    {
        const HeldFile running(machine.install_folder() / APP_EXE_NAME);
        ASSERT_TRUE(running.held());
        // The uninstall still reports success with the executable held, and the file stays on
        // disk.
        ASSERT_TRUE(uninstall_for_page(machine.app, machine.platform(), false, true));
        EXPECT_TRUE(is_present(machine.install_folder() / APP_EXE_NAME));
    }
    // The handle was closed at the end of the block. All five events still arrived, and the
    // shortcuts, registry keys and data folders that come after the held file are gone.
    EXPECT_EQ(machine.app.events().size(), 5u);
    EXPECT_FALSE(is_present(machine.start_menu_shortcut()));
    EXPECT_FALSE(is_present(machine.desktop_shortcut()));
    EXPECT_FALSE(machine.fake.registry.has_key(RegistryRoot::current_user, std::string(URL_SCHEME_KEY_PATH)));
    EXPECT_FALSE(machine.fake.registry.has_key(RegistryRoot::current_user, std::string(UNINSTALL_KEY_PATH)));
    EXPECT_FALSE(is_present(machine.roaming_data()));
    EXPECT_FALSE(is_present(machine.local_data()));
    machine.expect_others_kept();
}

}  // namespace
}  // namespace brenvale
