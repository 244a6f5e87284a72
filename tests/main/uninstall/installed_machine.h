// A user profile under a scratch folder with Brenvale installed in full: the install folder,
// both shortcuts, the registry entries and both data folders, each beside something of
// another program that an uninstall must leave alone.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "main/product.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"
#include "support/scratch_folder.h"

namespace brenvale::testing {

// Creates the parent folders first, so any nested path can be written in one call; binary mode
// keeps the text byte for byte.
inline void write_file(const std::filesystem::path& path, std::string_view text = "x") {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Every entry below `folder`, relative and sorted; nothing when the folder is gone.
inline std::optional<std::vector<std::string>> tree(const std::filesystem::path& folder) {
    std::error_code error;
    // symlink_status checks the entry itself without following it, and the error_code overload
    // turns a failed lookup into "not there" instead of an exception.
    if (!std::filesystem::exists(std::filesystem::symlink_status(folder, error))) return std::nullopt;
    std::vector<std::string> entries;
    // With the default options, directory links are not followed, so a link inside is listed once
    // and its target's contents are not.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        // generic_string uses '/' on every platform, matching the expected lists.
        entries.push_back(std::filesystem::relative(entry.path(), folder).generic_string());
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

inline bool is_present(const std::filesystem::path& path) {
    std::error_code error;
    // A link counts as present even when its target is gone, since only the link itself is looked
    // at.
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// What install() leaves in the roaming data, folders included, in the sorted form that tree()
// returns.
inline const std::vector<std::string> full_roaming_data = {
    "bin", "bin/sherpa-onnx.dll", "models", "models/whisper.onnx", "projects", "projects/first.json", "settings.json"};
inline const std::vector<std::string> full_local_data = {"EBWebView", "EBWebView/cache.bin"};

// Fields are built in order, so the three profile folders are formed from `scratch` after it
// exists.
struct InstalledMachine {
    ScratchFolder scratch;
    FakePlatform fake;
    FakeApp app;
    std::filesystem::path local = scratch / "Local";
    std::filesystem::path roaming = scratch / "Roaming";
    std::filesystem::path desktop = scratch / "Desktop";

    std::filesystem::path install_folder() const { return local / "Brenvale"; }
    // The Start Menu programs folder, which also holds another program's shortcut that must
    // survive.
    std::filesystem::path programs() const { return roaming / "Microsoft/Windows/Start Menu/Programs"; }
    std::filesystem::path start_menu_shortcut() const {
        return roaming / "Microsoft/Windows/Start Menu/Programs/Brenvale.lnk";
    }
    std::filesystem::path desktop_shortcut() const { return desktop / "Brenvale.lnk"; }
    std::filesystem::path roaming_data() const { return roaming / "com.brenvale.desktop"; }
    std::filesystem::path local_data() const { return local / "com.brenvale.desktop"; }

    // The known folders exist and resolve; nothing of Brenvale is there yet.
    InstalledMachine() {
        // After construction only the three folders exist, and the fake maps each known folder to
        // its scratch path.
        for (const auto& folder : {local, roaming, desktop}) std::filesystem::create_directories(folder);
        fake.folders.known[KnownFolder::local_app_data] = local;
        fake.folders.known[KnownFolder::roaming_app_data] = roaming;
        fake.folders.known[KnownFolder::desktop] = desktop;
        // Another program's file, shortcut and registry key, checked by expect_others_kept.
        write_file(local / "OtherApp/keep.txt");
        write_file(programs() / "Other.lnk");
        fake.registry.seed_key(RegistryRoot::current_user, R"(Software\Classes\other)");
    }

    void install() {
        // Each file holds just "x"; the tests only look at presence.
        write_file(install_folder() / APP_EXE_NAME);
        write_file(install_folder() / UNINSTALLER_EXE_NAME);
        write_file(install_folder() / "sherpa/onnxruntime.dll");
        write_file(start_menu_shortcut());
        write_file(desktop_shortcut());
        for (const char* file :
             {"bin/sherpa-onnx.dll", "models/whisper.onnx", "projects/first.json", "settings.json"}) {
            write_file(roaming_data() / file);
        }
        write_file(local_data() / "EBWebView/cache.bin");
        auto& registry = fake.registry;
        registry.seed(RegistryRoot::current_user, std::string(URL_SCHEME_KEY_PATH), "URL Protocol", string_value(""));
        registry.seed(RegistryRoot::current_user, std::string(URL_SCHEME_KEY_PATH) + R"(\shell\open\command)", "",
                      string_value("\"brenvale.exe\" \"%1\""));
        registry.seed(RegistryRoot::current_user, std::string(UNINSTALL_KEY_PATH), "DisplayVersion",
                      string_value("0.5.3"));
        // A machine-wide scheme key as well, so tests can check it is still there after the
        // uninstall.
        registry.seed_key(RegistryRoot::local_machine, std::string(URL_SCHEME_KEY_PATH));
    }

    // A Platform over this machine's fakes, built anew on each call.
    [[nodiscard]] Platform platform() { return fake.platform(); }

    // What must go in every run, whatever the options: the app, its shortcuts, its keys.
    void expect_app_removed() const {
        EXPECT_FALSE(is_present(install_folder()));
        EXPECT_FALSE(is_present(start_menu_shortcut()));
        EXPECT_FALSE(is_present(desktop_shortcut()));
        EXPECT_FALSE(fake.registry.has_key(RegistryRoot::current_user, std::string(URL_SCHEME_KEY_PATH)));
        EXPECT_FALSE(fake.registry.has_key(RegistryRoot::current_user,
                                           std::string(URL_SCHEME_KEY_PATH) + R"(\shell\open\command)"));
        EXPECT_FALSE(fake.registry.has_key(RegistryRoot::current_user, std::string(UNINSTALL_KEY_PATH)));
    }

    // What belongs to others and must stay.
    void expect_others_kept() const {
        EXPECT_TRUE(is_present(local / "OtherApp/keep.txt"));
        EXPECT_TRUE(is_present(programs() / "Other.lnk"));
        EXPECT_TRUE(fake.registry.has_key(RegistryRoot::current_user, R"(Software\Classes\other)"));
    }
};

}  // namespace brenvale::testing
