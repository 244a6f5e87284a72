/*
 * Runs create_shortcuts over real scratch folders with faked known folders, and checks which of
 * the Start menu and desktop shortcuts it writes, overwrites or leaves alone. Each case sets
 * whether RoamingAppData and Desktop resolve, which old shortcuts exist, whether the executable
 * exists and the desktop flag, then compares each link with a freshly built one or with the old
 * content. A failure on one shortcut does not stop the other, and exactly one progress event is
 * sent.
 */
#include "main/shortcuts/create_shortcuts.h"

#include <gtest/gtest.h>

#include <optional>

#include "main/shortcuts/shell_link.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/file_text.h"
#include "support/scratch_folder.h"

namespace brenvale {
namespace {

using testing::FakeApp;
using testing::FakePlatform;
using testing::ScratchFolder;

// unresolved: no known folder; missing: resolved but not on disk; with_old_shortcut: exists and
// holds an earlier link.
enum class DesktopFolder { unresolved, missing, with_old_shortcut };
// Expected state of a shortcut file: absent, still the old content, or the link built now.
enum class Shortcut { none, old, fresh };

struct Case {
    const char* name;
    bool roaming_resolved;
    DesktopFolder desktop;
    bool old_start_menu_shortcut;
    bool executable_present;
    bool desktop_flag;
    Shortcut start_menu;
    Shortcut desktop_result;
};

constexpr std::string_view old_content = "an earlier install's shortcut";

void write(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    testing::write_text(path, std::string(content));
}

// nullopt for a missing file, so an absent shortcut compares unequal to any content.
std::optional<std::string> read(const std::filesystem::path& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    return testing::read_text(path);
}

TEST(CreateShortcuts, WritesEachShortcutItCanAndSkipsTheRest) {
    const Case cases[] = {
        {"desktop flag false leaves an old desktop shortcut", true, DesktopFolder::with_old_shortcut, false, true,
         false, Shortcut::fresh, Shortcut::old},
        {"a reinstall overwrites both in place", true, DesktopFolder::with_old_shortcut, true, true, true,
         Shortcut::fresh, Shortcut::fresh},
        {"RoamingAppData unresolved still gives the desktop shortcut", false, DesktopFolder::with_old_shortcut, false,
         true, true, Shortcut::none, Shortcut::fresh},
        {"Desktop unresolved", true, DesktopFolder::unresolved, false, true, true, Shortcut::fresh, Shortcut::none},
        {"a Desktop folder that does not exist is not created", true, DesktopFolder::missing, false, true, true,
         Shortcut::fresh, Shortcut::none},
        {"a missing executable gives no shortcut at all", true, DesktopFolder::with_old_shortcut, true, false, true,
         Shortcut::old, Shortcut::old},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder scratch;
        FakePlatform fakes;
        FakeApp app;
        const auto install = scratch / "local" / "Brenvale";
        const auto roaming = scratch / "roaming";
        const auto desktop = scratch / "desktop";
        const auto start_menu_link = roaming / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Brenvale.lnk";
        const auto desktop_link = desktop / "Brenvale.lnk";

        std::filesystem::create_directories(install);
        if (c.executable_present) write(install / "brenvale.exe", std::string(4096, 'e'));
        // Only Roaming itself exists; the Start menu chain under it has to be made by
        // create_shortcuts.
        std::filesystem::create_directories(roaming);  // the Programs chain below it is missing
        if (c.roaming_resolved) fakes.folders.known[KnownFolder::roaming_app_data] = roaming;
        if (c.old_start_menu_shortcut) write(start_menu_link, old_content);
        if (c.desktop == DesktopFolder::with_old_shortcut) write(desktop_link, old_content);
        if (c.desktop != DesktopFolder::unresolved) fakes.folders.known[KnownFolder::desktop] = desktop;

        // Outcomes are read from disk and from the events.
        create_shortcuts(app, fakes.platform(), install, c.desktop_flag);

        EXPECT_EQ(app.events(), (std::vector<FakeApp::Event>{
                                    {"install_progress", R"({"pct":70,"label":"Creating shortcuts…"})"}}));
        // fresh stays nullopt when make_shell_link gives no link, as in the missing executable
        // case.
        std::optional<std::string> fresh;
        if (const auto link = make_shell_link(fakes.files, install / "brenvale.exe")) {
            fresh = std::string(link->begin(), link->end());
        }
        const auto expect_shortcut = [&](const std::filesystem::path& path, Shortcut expected) {
            switch (expected) {
                case Shortcut::none: EXPECT_FALSE(std::filesystem::exists(path)) << path; break;
                case Shortcut::old: EXPECT_EQ(read(path), std::string(old_content)) << path; break;
                case Shortcut::fresh: EXPECT_EQ(read(path), fresh) << path; break;
            }
        };
        expect_shortcut(start_menu_link, c.start_menu);
        expect_shortcut(desktop_link, c.desktop_result);
        // The Programs folder exists exactly when RoamingAppData resolves, either made by the call
        // or seeded with an old shortcut.
        EXPECT_EQ(std::filesystem::exists(start_menu_link.parent_path()), c.roaming_resolved);
        // A Desktop folder that was never made stays absent; the desktop shortcut is skipped
        // rather than its folder created.
        if (c.desktop == DesktopFolder::missing) {
            EXPECT_FALSE(std::filesystem::exists(desktop));
        }
    }
}

// Making the Start menu folder chain fails through the fake file system; the desktop shortcut is
// still written and still one event is sent.
TEST(CreateShortcuts, GoesOnToTheDesktopWhenTheStartMenuFails) {
    ScratchFolder scratch;
    FakePlatform fakes;
    FakeApp app;
    const auto install = scratch / "Brenvale";
    write(install / "brenvale.exe", "exe");
    std::filesystem::create_directories(scratch / "roaming");
    std::filesystem::create_directories(scratch / "desktop");
    fakes.folders.known[KnownFolder::roaming_app_data] = scratch / "roaming";
    fakes.folders.known[KnownFolder::desktop] = scratch / "desktop";
    const auto programs = scratch / "roaming" / "Microsoft/Windows/Start Menu/Programs";
    // The fake fails create_directories for the Programs folder with this error code, and no part
    // of the chain gets made.
    fakes.files.fail(testing::FakeFileSystem::Operation::create_directories, programs, 5);

    create_shortcuts(app, fakes.platform(), install, true);

    EXPECT_FALSE(std::filesystem::exists(scratch / "roaming" / "Microsoft"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "desktop" / "Brenvale.lnk"));
    EXPECT_EQ(app.events().size(), 1u);
}

}  // namespace
}  // namespace brenvale
