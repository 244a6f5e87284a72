/*
 * Runs uninstall_for_page over an InstalledMachine of fakes and checks what it removes, in which
 * order, and which progress events it sends. Each test builds a fresh machine. Option rows pair
 * the two flags with the data event and the data left behind, and the file and registry calls
 * recorded by the fakes are compared as whole lists. Further tests cover an empty machine,
 * failures that must not stop later steps, and known folders that are missing or relative. A last
 * test checks that the removal targets agree with the locations.
 */
#include "main/uninstall/run_uninstall.h"

#include <gtest/gtest.h>

#include "main/engines.h"
#include "main/locations.h"
#include "main/uninstall/installed_machine.h"
#include "main/uninstall/removal_targets.h"
#include "platform/os_error.h"

namespace brenvale {
namespace {

using testing::FakeApp;
using testing::FakeFileSystem;
using testing::FakeRegistry;
using testing::InstalledMachine;

using Events = std::vector<FakeApp::Event>;
using FileCall = std::pair<FakeFileSystem::Operation, std::filesystem::path>;

// Progress events as the page receives them; models and erase share 82 percent, and a run sends at
// most one of them.
const FakeApp::Event files_event{"uninstall_progress", R"({"pct":10,"label":"Removing application files…"})"};
const FakeApp::Event shortcuts_event{"uninstall_progress", R"({"pct":45,"label":"Removing shortcuts…"})"};
const FakeApp::Event protocol_event{"uninstall_progress",
                                    R"({"pct":65,"label":"Unregistering brenvale:// protocol…"})"};
const FakeApp::Event erase_event{"uninstall_progress", R"({"pct":82,"label":"Deleting projects & media…"})"};
const FakeApp::Event models_event{"uninstall_progress", R"({"pct":82,"label":"Removing downloaded models…"})"};
const FakeApp::Event done_event{"uninstall_progress", R"({"pct":100,"label":"Done"})"};

// The expected sequence: the three fixed steps, the optional data step, then Done; nullopt means
// no data step.
Events events_with(std::optional<FakeApp::Event> data_event) {
    Events events{files_event, shortcuts_event, protocol_event};
    if (data_event) events.push_back(*data_event);
    events.push_back(done_event);
    return events;
}

// Reduces each recorded file call to its operation and path so whole sequences can be compared.
std::vector<FileCall> file_calls(const FakeFileSystem& files) {
    std::vector<FileCall> calls;
    for (const auto& call : files.calls) calls.emplace_back(call.operation, call.path);
    return calls;
}

// Only the key deletions, in the order they were made.
std::vector<FakeRegistry::Call> deletions(const FakeRegistry& registry) {
    std::vector<FakeRegistry::Call> calls;
    for (const auto& call : registry.calls) {
        if (call.operation == FakeRegistry::Operation::delete_tree) calls.push_back(call);
    }
    return calls;
}

// Every run must succeed as a whole, even where single steps fail.
void run(InstalledMachine& machine, bool remove_models, bool erase_data) {
    EXPECT_TRUE(uninstall_for_page(machine.app, machine.platform(), remove_models, erase_data).has_value());
}

enum class Data { kept, models_removed, erased };

struct OptionCase {
    bool remove_models;
    bool erase_data;
    std::optional<FakeApp::Event> data_event;
    Data data;
};

// When both options are set, erasing wins: only the erase event is sent and the whole data folders
// go, with no separate model removal.
const OptionCase option_cases[] = {
    {false, false, std::nullopt, Data::kept},
    {true, false, models_event, Data::models_removed},
    {false, true, erase_event, Data::erased},
    {true, true, erase_event, Data::erased},
};

TEST(RunUninstall, RemovesTheAppAndTheDataAsTheOptionsSay) {
    for (const auto& row : option_cases) {
        SCOPED_TRACE(::testing::Message() << "removeModels " << row.remove_models << ", eraseData " << row.erase_data);
        InstalledMachine machine;
        machine.install();
        run(machine, row.remove_models, row.erase_data);

        EXPECT_EQ(machine.app.events(), events_with(row.data_event));
        machine.expect_app_removed();
        machine.expect_others_kept();
        // Deleting the shortcut must not take the shared programs folder with it.
        EXPECT_TRUE(std::filesystem::is_directory(machine.programs()));
        // Without the rights, the machine-wide scheme key stays; the user's keys go regardless.
        EXPECT_TRUE(machine.fake.registry.has_key(RegistryRoot::local_machine, std::string(URL_SCHEME_KEY_PATH)));

        // In every row the install folder goes first as a tree, then the two shortcuts as single
        // files; any data removals follow.
        std::vector<FileCall> expected_calls = {
            {FakeFileSystem::Operation::remove_tree, machine.install_folder()},
            {FakeFileSystem::Operation::delete_file, machine.start_menu_shortcut()},
            {FakeFileSystem::Operation::delete_file, machine.desktop_shortcut()},
        };
        switch (row.data) {
            case Data::kept:
                EXPECT_EQ(testing::tree(machine.roaming_data()), testing::full_roaming_data);
                EXPECT_EQ(testing::tree(machine.local_data()), testing::full_local_data);
                break;
            case Data::models_removed:
                EXPECT_EQ(testing::tree(machine.roaming_data()),
                          (std::vector<std::string>{"projects", "projects/first.json", "settings.json"}));
                EXPECT_EQ(testing::tree(machine.local_data()), testing::full_local_data);
                // Models first, then bin, both inside the roaming data.
                expected_calls.emplace_back(FakeFileSystem::Operation::remove_tree, machine.roaming_data() / "models");
                expected_calls.emplace_back(FakeFileSystem::Operation::remove_tree, machine.roaming_data() / "bin");
                break;
            case Data::erased:
                EXPECT_FALSE(testing::is_present(machine.roaming_data()));
                EXPECT_FALSE(testing::is_present(machine.local_data()));
                // Erasing removes each data folder whole, roaming then local, with no calls for
                // models or bin.
                expected_calls.emplace_back(FakeFileSystem::Operation::remove_tree, machine.roaming_data());
                expected_calls.emplace_back(FakeFileSystem::Operation::remove_tree, machine.local_data());
                break;
        }
        EXPECT_EQ(file_calls(machine.fake.files), expected_calls);
    }
}

TEST(RunUninstall, DeletesTheThreeKeysInOrder) {
    InstalledMachine machine;
    machine.install();
    run(machine, false, false);
    // The scheme key goes in the user root, then in the machine root, and the uninstall key comes
    // last.
    const auto calls = deletions(machine.fake.registry);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].root, RegistryRoot::current_user);
    EXPECT_EQ(calls[0].key, URL_SCHEME_KEY_PATH);
    EXPECT_EQ(calls[1].root, RegistryRoot::local_machine);
    EXPECT_EQ(calls[1].key, URL_SCHEME_KEY_PATH);
    EXPECT_EQ(calls[2].root, RegistryRoot::current_user);
    EXPECT_EQ(calls[2].key, UNINSTALL_KEY_PATH);
    // Every recorded registry operation must be a tree deletion.
    for (const auto& call : machine.fake.registry.calls) {
        EXPECT_EQ(call.operation, FakeRegistry::Operation::delete_tree) << "the engine only deletes keys";
    }
}

TEST(RunUninstall, GivesTheSameEventsAndResultWhenNothingIsInstalled) {
    for (const auto& row : option_cases) {
        SCOPED_TRACE(::testing::Message() << "removeModels " << row.remove_models << ", eraseData " << row.erase_data);
        InstalledMachine machine;
        // Nothing is installed, yet the run still reports every step and succeeds.
        run(machine, row.remove_models, row.erase_data);
        EXPECT_EQ(machine.app.events(), events_with(row.data_event));
        machine.expect_others_kept();
    }
}

TEST(RunUninstall, GoesOnAfterEveryFailedRemoval) {
    InstalledMachine machine;
    machine.install();
    const int denied = os_code(OsCondition::access_denied);
    // Four failures: the install folder, one shortcut, the roaming data, and the scheme key path.
    machine.fake.files.fail(FakeFileSystem::Operation::remove_tree, machine.install_folder(), denied);
    machine.fake.files.fail(FakeFileSystem::Operation::delete_file, machine.start_menu_shortcut(), denied);
    machine.fake.files.fail(FakeFileSystem::Operation::remove_tree, machine.roaming_data(), denied);
    machine.fake.registry.fail(FakeRegistry::Operation::delete_tree, std::string(URL_SCHEME_KEY_PATH), denied);
    run(machine, true, true);

    // The events match a clean run with erase; failures add no event of their own.
    EXPECT_EQ(machine.app.events(), events_with(erase_event));
    EXPECT_TRUE(testing::is_present(machine.install_folder() / APP_EXE_NAME));
    EXPECT_TRUE(testing::is_present(machine.start_menu_shortcut()));
    EXPECT_TRUE(testing::is_present(machine.roaming_data()));
    EXPECT_TRUE(machine.fake.registry.has_key(RegistryRoot::current_user, std::string(URL_SCHEME_KEY_PATH)));
    // Every step after each failure still ran.
    EXPECT_FALSE(testing::is_present(machine.desktop_shortcut()));
    EXPECT_FALSE(machine.fake.registry.has_key(RegistryRoot::current_user, std::string(UNINSTALL_KEY_PATH)));
    EXPECT_FALSE(testing::is_present(machine.local_data()));
}

// Decoys where the relative fallbacks of the locations would point, in the current folder.
class CurrentFolderDecoys {
public:
    // Writes every decoy and takes the snapshot before moving into the folder, so the snapshot
    // includes them. The destructor moves back to the folder that was current before.
    explicit CurrentFolderDecoys(const std::filesystem::path& folder) : previous_(std::filesystem::current_path()) {
        for (const char* decoy : {"Brenvale/brenvale.exe", "com.brenvale.desktop/models/whisper.onnx",
                                  "com.brenvale.desktop/bin/sherpa-onnx.dll", "Brenvale.lnk",
                                  "Microsoft/Windows/Start Menu/Programs/Brenvale.lnk", "data/Brenvale/brenvale.exe",
                                  "data/com.brenvale.desktop/settings.json"}) {
            testing::write_file(folder / decoy);
        }
        folder_ = folder;
        before_ = testing::tree(folder);
        // The current folder is process-wide, so it stays changed until the destructor runs.
        std::filesystem::current_path(folder);
    }
    ~CurrentFolderDecoys() { std::filesystem::current_path(previous_); }

    void expect_untouched() const { EXPECT_EQ(testing::tree(folder_), before_); }

private:
    std::filesystem::path previous_;
    std::filesystem::path folder_;
    std::optional<std::vector<std::string>> before_;
};

TEST(RunUninstall, RemovesNothingThroughAnUnresolvedKnownFolder) {
    struct Case {
        const char* name;
        KnownFolder folder;
        std::optional<std::filesystem::path> relative_instead;  // resolved, but not to an absolute path
        bool remove_models;
        bool erase_data;
        // Getters of InstalledMachine paths, called on each row's machine to check presence.
        std::vector<std::filesystem::path (InstalledMachine::*)() const> removed;
        std::vector<std::filesystem::path (InstalledMachine::*)() const> kept;
    };
    // Each row takes one known folder away or makes it relative, and only items under the other
    // folders may go. In "LocalAppData relative", local_app_data becomes "data". That puts
    // data/Brenvale/brenvale.exe in the current folder exactly where the install folder would
    // land, and it must stay.
    const Case cases[] = {
        {"LocalAppData unresolved", KnownFolder::local_app_data, std::nullopt, false, true,
         {&InstalledMachine::start_menu_shortcut, &InstalledMachine::desktop_shortcut, &InstalledMachine::roaming_data},
         {&InstalledMachine::install_folder, &InstalledMachine::local_data}},
        {"LocalAppData relative", KnownFolder::local_app_data, "data", false, true,
         {&InstalledMachine::start_menu_shortcut, &InstalledMachine::desktop_shortcut, &InstalledMachine::roaming_data},
         {&InstalledMachine::install_folder, &InstalledMachine::local_data}},
        {"RoamingAppData unresolved, models", KnownFolder::roaming_app_data, std::nullopt, true, false,
         {&InstalledMachine::install_folder, &InstalledMachine::desktop_shortcut},
         {&InstalledMachine::start_menu_shortcut, &InstalledMachine::roaming_data}},
        {"RoamingAppData unresolved, erase", KnownFolder::roaming_app_data, std::nullopt, false, true,
         {&InstalledMachine::install_folder, &InstalledMachine::desktop_shortcut, &InstalledMachine::local_data},
         {&InstalledMachine::start_menu_shortcut, &InstalledMachine::roaming_data}},
        {"Desktop unresolved", KnownFolder::desktop, std::nullopt, false, true,
         {&InstalledMachine::install_folder, &InstalledMachine::start_menu_shortcut, &InstalledMachine::roaming_data,
          &InstalledMachine::local_data},
         {&InstalledMachine::desktop_shortcut}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        InstalledMachine machine;
        machine.install();
        if (row.relative_instead) {
            machine.fake.folders.known[row.folder] = *row.relative_instead;
        } else {
            machine.fake.folders.known.erase(row.folder);
        }
        // Built after install, so the decoys sit in scratch/current, apart from the profile
        // folders.
        const CurrentFolderDecoys decoys(machine.scratch / "current");
        run(machine, row.remove_models, row.erase_data);

        decoys.expect_untouched();
        // Every attempted removal used an absolute path.
        for (const auto& call : machine.fake.files.calls) EXPECT_TRUE(call.path.is_absolute()) << call.path;
        for (auto removed : row.removed) EXPECT_FALSE(testing::is_present((machine.*removed)()));
        for (auto kept : row.kept) EXPECT_TRUE(testing::is_present((machine.*kept)()));
        // The registry needs no known folder, so the uninstall key goes in every row.
        EXPECT_FALSE(machine.fake.registry.has_key(RegistryRoot::current_user, std::string(UNINSTALL_KEY_PATH)));
        // The one row without erase asks for models, hence the models event.
        EXPECT_EQ(machine.app.events(), events_with(row.erase_data ? erase_event : models_event));
    }
}

// With every known folder resolved, the targets the uninstall removes must match the paths from
// the locations and from the machine.
TEST(RemovalTargets, NameTheSameFoldersAsTheLocationsWhenResolved) {
    InstalledMachine machine;
    const auto& folders = machine.fake.folders;
    EXPECT_EQ(install_folder_target(folders), install_dir(folders));
    EXPECT_EQ(roaming_data_target(folders), app_data_dir(folders));
    EXPECT_EQ(start_menu_shortcut_target(folders), machine.start_menu_shortcut());
    EXPECT_EQ(local_data_target(folders), machine.local_data());
}

}  // namespace
}  // namespace brenvale
