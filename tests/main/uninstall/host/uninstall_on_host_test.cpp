// The engine over the host layer's own files and registry stand-in.
#include <gtest/gtest.h>

#include <fstream>

#include "main/engines.h"
#include "main/uninstall/installed_machine.h"
#include "platform/host/registry.h"

namespace brenvale {
namespace {

using testing::InstalledMachine;
using testing::is_present;

TEST(UninstallOnHost, RemovesLinksAsLinksAndLeavesTheirTargets) {
    InstalledMachine machine;
    machine.install();
    const auto outside = machine.scratch / "outside";
    testing::write_file(outside / "videos/holiday.mp4", "precious");
    testing::write_file(outside / "notes.txt", "precious");
    // Three links point out of the app's folders: a folder link inside the roaming data, a file
    // link in the local data, and a folder link in the install folder.
    std::filesystem::create_directory_symlink(outside / "videos", machine.roaming_data() / "projects/videos");
    std::filesystem::create_symlink(outside / "notes.txt", machine.local_data() / "notes.txt");
    std::filesystem::create_directory_symlink(outside, machine.install_folder() / "outside");

    // No model removal but erase data, so all three folders must go. The links are removed as
    // entries, and nothing behind them is followed.
    ASSERT_TRUE(uninstall_for_page(machine.app, machine.platform(), false, true));

    EXPECT_FALSE(is_present(machine.install_folder()));
    EXPECT_FALSE(is_present(machine.roaming_data()));
    EXPECT_FALSE(is_present(machine.local_data()));
    // The outside tree must be intact, entry for entry.
    EXPECT_EQ(testing::tree(outside), (std::vector<std::string>{"notes.txt", "videos", "videos/holiday.mp4"}));
}

TEST(UninstallOnHost, RemovesAModelsFolderThatIsALinkAsALink) {
    InstalledMachine machine;
    machine.install();
    const auto store = machine.scratch / "model-store";
    testing::write_file(store / "large.onnx");
    // The real models folder is swapped for a link to a store elsewhere.
    std::filesystem::remove_all(machine.roaming_data() / "models");
    std::filesystem::create_directory_symlink(store, machine.roaming_data() / "models");

    // Models only: models and bin leave the roaming data while projects and settings stay, and the
    // link goes while the store keeps its file.
    ASSERT_TRUE(uninstall_for_page(machine.app, machine.platform(), true, false));

    EXPECT_EQ(testing::tree(machine.roaming_data()),
              (std::vector<std::string>{"projects", "projects/first.json", "settings.json"}));
    EXPECT_EQ(testing::tree(store), std::vector<std::string>{"large.onnx"});
}

TEST(UninstallOnHost, DeletesTheUserKeysWhileTheMachineKeyIsRefused) {
    InstalledMachine machine;
    host::HostRegistry registry(machine.scratch / "registry");
    const std::string command_key = std::string(URL_SCHEME_KEY_PATH) + R"(\shell\open\command)";
    // Two of the app's user keys and one key of another program, each given a default value.
    for (const auto& key : {command_key, std::string(UNINSTALL_KEY_PATH), std::string(R"(Software\Classes\other)")}) {
        auto created = registry.create_user_key(key);
        ASSERT_TRUE(created);
        ASSERT_TRUE((*created)->set_value("", string_value("x")));
    }
    // The stand-in never writes the machine root; a key there is put in place by hand.
    const auto machine_file = host::registry_file(registry.folder(), RegistryRoot::local_machine);
    std::ofstream(machine_file) << R"({"Software\\Classes\\brenvale": {}})";

    const Platform platform{machine.fake.folders, registry, machine.fake.files, machine.fake.processes,
                            machine.fake.sleeper, machine.fake.https, machine.fake.signatures};
    ASSERT_TRUE(uninstall_for_page(machine.app, platform, false, false));

    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, URL_SCHEME_KEY_PATH));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, command_key));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, UNINSTALL_KEY_PATH));
    EXPECT_TRUE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\other)"));
    // The hand-written machine key stays, while the user keys are still deleted.
    EXPECT_TRUE(registry.open_key(RegistryRoot::local_machine, URL_SCHEME_KEY_PATH));
}

}  // namespace
}  // namespace brenvale
