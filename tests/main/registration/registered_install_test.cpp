// The shortcut and registration steps inside a whole install, as the page command runs it.
#include <gtest/gtest.h>

#include "base/text.h"
#include "main/commands/install_status.h"
#include "main/engines.h"
#include "main/webview2/webview2.h"
#include "main/registration/expected_layout.h"
#include "main/shortcuts/shell_link.h"
#include "platform/os_error.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;
using testing::FakeRegistry;

// Fixture for whole installs: a scratch folder with Local, Roaming and Desktop known folders, a
// running installer file, and a FakePlatform whose registry already lists a web-view runtime
// version.
class RegisteredInstall : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& dir : {local, roaming, desktop}) fs::create_directories(dir);
        fake.folders.known = {{KnownFolder::local_app_data, local},
                              {KnownFolder::roaming_app_data, roaming},
                              {KnownFolder::desktop, desktop}};
        testing::write_text(scratch / "installer.exe", "the running installer");
        // The install copies this file as uninstall.exe, so its text can be checked afterwards.
        fake.processes.executable = scratch / "installer.exe";
        // The web-view runtime is present, so the install sends no runtime events.
        fake.registry.seed(RegistryRoot::current_user, "Software\\" + std::string(WEBVIEW2_CLIENT_KEY), "pv",
                           string_value("120.0.2210.91"));
    }

    // The pct field of each progress event, in the order the events were sent.
    [[nodiscard]] std::vector<int> percents() const {
        std::vector<int> found;
        for (const auto& event : app.events()) found.push_back(Json::parse(event.payload)["pct"].get<int>());
        return found;
    }
    [[nodiscard]] testing::Values values_of(std::string_view key) const {
        return fake.registry.values(RegistryRoot::current_user, std::string(key));
    }

    testing::ScratchFolder scratch;
    testing::FakePlatform fake;
    testing::FakeApp app;
    fs::path local = scratch / "Local";
    fs::path roaming = scratch / "Roaming";
    fs::path desktop = scratch / "Desktop";
    fs::path folder = local / "Brenvale";
    fs::path start_menu_link = roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Brenvale.lnk";
};

TEST_F(RegisteredInstall, LeavesTheShortcutsAndEntriesAndReportsTheVersion) {
    const auto installed = install_for_page(app, fake.platform(), true);
    ASSERT_TRUE(installed.has_value()) << display_text(installed.error());
    // Five stages: 5, 20, 70 for shortcuts, 85 for registering and 100 at the end; true as the
    // third argument asks for a desktop shortcut.
    EXPECT_EQ(percents(), (std::vector<int>{5, 20, 70, 85, 100}));

    // Builds the expected link bytes for the installed executable; both shortcuts must equal them
    // byte for byte.
    const auto link = make_shell_link(fake.files, folder / "brenvale.exe");
    ASSERT_TRUE(link.has_value());
    const std::string link_text(link->begin(), link->end());
    EXPECT_EQ(testing::read_text(start_menu_link), link_text);
    EXPECT_EQ(testing::read_text(desktop / "Brenvale.lnk"), link_text);

    const std::u16string folder_text = utf8_to_utf16(path_text(folder));
    // Joined paths use the platform's preferred separator, so the expected registry text uses the
    // same one.
    const std::u16string separator(1, static_cast<char16_t>(fs::path::preferred_separator));
    EXPECT_EQ(values_of(testing::scheme_key), testing::expected_scheme_values());
    EXPECT_EQ(values_of(testing::command_key), testing::expected_command_values(folder_text, separator));
    EXPECT_EQ(values_of(testing::entry_key), testing::expected_entry_values(folder_text, separator));

    InstallerModeCell mode;
    // The version just installed is visible through install_status.
    EXPECT_EQ(install_status(fake.platform(), mode).installed_version, "0.5.3");
}

// Two installs with false for the desktop flag and a foreign Comments value added between them;
// the second keeps it, giving nine values, and no desktop shortcut appears.
TEST_F(RegisteredInstall, AReinstallKeepsAForeignValueOfTheEntry) {
    ASSERT_TRUE(install_for_page(app, fake.platform(), false));
    fake.registry.seed(RegistryRoot::current_user, std::string(testing::entry_key), "Comments", testing::sz(u"kept"));
    ASSERT_TRUE(install_for_page(app, fake.platform(), false));

    EXPECT_EQ(fake.registry.value(RegistryRoot::current_user, std::string(testing::entry_key), "Comments"),
              testing::sz(u"kept"));
    EXPECT_EQ(values_of(testing::entry_key).size(), 9u);
    EXPECT_FALSE(fs::exists(desktop / "Brenvale.lnk"));
}

// Making the entry key fail stops the install in the registration step.
TEST_F(RegisteredInstall, AFailedEntryKeyRejectsTheInstallAndKeepsTheEarlierWork) {
    const int denied = os_code(OsCondition::access_denied);
    fake.registry.fail(FakeRegistry::Operation::create_key, std::string(testing::entry_key), denied);

    const auto installed = install_for_page(app, fake.platform(), false);

    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(display_text(installed.error()), display_text(os_error(denied)));
    // No 100: the install ends at the registering stage.
    EXPECT_EQ(percents(), (std::vector<int>{5, 20, 70, 85}));
    // Files, the uninstaller copy, the Start menu shortcut and the first registry keys from
    // earlier steps stay in place; nothing is rolled back.
    EXPECT_TRUE(fs::exists(folder / "brenvale.exe"));
    EXPECT_EQ(testing::read_text(folder / "uninstall.exe"), "the running installer");
    EXPECT_TRUE(fs::exists(start_menu_link));
    EXPECT_EQ(values_of(testing::scheme_key).size(), 2u);
    EXPECT_EQ(values_of(testing::command_key).size(), 1u);
    EXPECT_FALSE(fake.registry.has_key(RegistryRoot::current_user, std::string(testing::entry_key)));
}

}  // namespace
}  // namespace brenvale
