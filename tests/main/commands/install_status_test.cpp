/*
 * Tests which installed version the install status reports, using a fake platform with a scratch
 * LocalAppData and, on Windows, the real registry under a test key. The user root is read before
 * the machine root. The first root whose uninstall key opens decides the answer, even when its
 * value is absent, of the wrong type or unreadable. Only when neither key opens does the
 * executable's presence decide between an empty string and null. Each case builds a fresh Machine,
 * so no state passes from one case to the next.
 */
#include "main/commands/install_status.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "main/product.h"
#include "platform/os_error.h"
#include "support/fake_platform.h"
#include "support/registry_bytes.h"
#include "support/scratch_folder.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/registry.h"
#endif

namespace brenvale {
namespace {

using testing::FakePlatform;
using testing::FakeRegistry;

constexpr auto user_root = RegistryRoot::current_user;
constexpr auto machine_root = RegistryRoot::local_machine;
const std::string uninstall_key(UNINSTALL_KEY_PATH);

// Keeps a value's data but stamps another registry type on it, as the REG_EXPAND_SZ case needs.
RegistryValue typed(RegistryValue value, std::uint32_t type) {
    value.type = type;
    return value;
}

// The value is ten UTF-16 units: "1.0" (3), a NUL, "beta" (4), a NUL and the final NUL, so
// 3+1+4+1+1.
const RegistryValue one_dot_zero_and_beta =
    testing::utf16_registry_value(std::u16string_view(u"1.0\0beta\0\0", 10), registry_type::multi_sz);

void seed_version(FakeRegistry& registry, RegistryRoot root, RegistryValue value) {
    registry.seed(root, uninstall_key, "DisplayVersion", std::move(value));
}

// A machine for one case: a scratch LocalAppData and an empty registry.
struct Machine {
    Machine() { fake.folders.known[KnownFolder::local_app_data] = scratch.path(); }

    void create_installed(bool as_folder) {
        // This is the path where the executable would sit, in a Brenvale folder under the scratch
        // LocalAppData.
        const auto exe = scratch / "Brenvale" / std::string(APP_EXE_NAME);
        std::filesystem::create_directories(as_folder ? exe : exe.parent_path());
        // Writes a file whose content starts with MZ; in the folder case only the directory tree
        // is made.
        if (!as_folder) std::ofstream(exe) << "MZ";
    }

    testing::ScratchFolder scratch;
    FakePlatform fake;
};

TEST(InstalledVersion, FollowsTheFirstRootWhoseKeyOpens) {
    struct Case {
        const char* name;
        std::function<void(Machine&)> arrange;
        const char* installed_json;  // the "installedVersion" member as the page receives it
    };
    const auto machine_has_1_0 = [](Machine& m) { seed_version(m.fake.registry, machine_root, string_value("1.0")); };
    const auto user_has = [](RegistryValue value) {
        return [value](Machine& m) { seed_version(m.fake.registry, user_root, value); };
    };
    const int denied = os_code(OsCondition::access_denied);
    const Case cases[] = {
        {"nothing installed", [](Machine&) {}, "null"},
        {"user key wins over the machine's",
         [&](Machine& m) {
             user_has(string_value("0.5.2"))(m);
             machine_has_1_0(m);
         },
         R"("0.5.2")"},
        {"user key without the value ends the query",
         [&](Machine& m) {
             m.fake.registry.seed_key(user_root, uninstall_key);
             machine_has_1_0(m);
         },
         R"("")"},
        {"user value of type REG_DWORD",
         [&](Machine& m) {
             user_has(dword_value(1))(m);
             machine_has_1_0(m);
         },
         R"("")"},
        {"user value unreadable",
         [&](Machine& m) {
             user_has(string_value("0.5.2"))(m);
             // An unreadable value still ends the search at the user key, so the result is an
             // empty string, not null.
             m.fake.registry.fail(FakeRegistry::Operation::query_value, uninstall_key, denied);
         },
         R"("")"},
        {"machine key only", machine_has_1_0, R"("1.0")"},
        {"neither key opens, no executable",
         [&](Machine& m) {
             user_has(string_value("0.5.2"))(m);
             // The failure is set by key path with no root, so neither root's key opens; with no
             // executable present the result is null.
             m.fake.registry.fail(FakeRegistry::Operation::open_key, uninstall_key, denied);
         },
         "null"},
        {"spaces around kept", user_has(string_value(" 0.5.2 ")), R"(" 0.5.2 ")"},
        {"spaces only", user_has(string_value("   ")), R"("")"},
        {"Unicode white space only", user_has(string_value("\u00a0\u3000\t\u2028")), R"("")"},
        {"empty", user_has(string_value("")), R"("")"},
        {"multi-string as lines", user_has(one_dot_zero_and_beta), R"("1.0\nbeta")"},
        {"expand string as stored", user_has(typed(string_value("%VERSION%"), registry_type::expand_sz)),
         R"("%VERSION%")"},
        {"quotation mark and backslash escaped", user_has(string_value(R"(1"\2/…)")), R"("1\"\\2/…")"},
        {"no key, executable present", [](Machine& m) { m.create_installed(false); }, R"("")"},
        {"no key, a folder in the executable's place", [](Machine& m) { m.create_installed(true); }, R"("")"},
    };
    for (const auto& c : cases) {
        Machine m;
        c.arrange(m);
        const InstallerModeCell mode;
        // Only installedVersion differs between cases; mode and version stay install and 0.5.3.
        EXPECT_EQ(install_status_json(install_status(m.fake.platform(), mode)),
                  std::string(R"({"mode":"install","version":"0.5.3","installedVersion":)") + c.installed_json + "}")
            << c.name;
    }
}

TEST(InstallStatus, ReportsTheModeOfItsCell) {
    FakePlatform fake;
    InstallerModeCell mode;
    // A cell set to MODE_UNINSTALL changes the mode member; with nothing seeded, the installed
    // version is null.
    mode.set(MODE_UNINSTALL);
    EXPECT_EQ(install_status_json(install_status(fake.platform(), mode)),
              R"({"mode":"uninstall","version":"0.5.3","installedVersion":null})");
}

#ifdef _WIN32
// The real registry (Wine's, in a fresh prefix), with a version only under HKEY_LOCAL_MACHINE,
// which that process may write.
class MachineRegistryVersion : public ::testing::Test {
protected:
    static constexpr const wchar_t* test_root = LR"(Software\BrenvaleCommandsTest)";
    static constexpr std::string_view key_path = R"(Software\BrenvaleCommandsTest\Uninstall\Brenvale)";

    // Deleting the test tree before and after each test gives every test an empty key and leaves
    // nothing behind in the machine hive.
    void SetUp() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, test_root); }
    void TearDown() override { RegDeleteTreeW(HKEY_LOCAL_MACHINE, test_root); }

    static void write_version(const RegistryValue& value) {
        HKEY key = nullptr;
        const std::wstring path = std::wstring(test_root) + LR"(\Uninstall\Brenvale)";
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        // Writes the value's raw bytes under its own type, so non-string types such as REG_DWORD
        // reach the registry unchanged.
        const LSTATUS status = RegSetValueExW(key, L"DisplayVersion", 0, value.type, value.data.data(),
                                              static_cast<DWORD>(value.data.size()));
        RegCloseKey(key);
        // The key is closed before the assertion, so a failed write still releases the handle.
        ASSERT_EQ(status, ERROR_SUCCESS);
    }

    std::optional<std::string> query() {
        // Every part comes from the fakes except the registry, which is the real Win32 one.
        Platform platform{machine.fake.folders, registry, machine.fake.files, machine.fake.processes,
                          machine.fake.sleeper, machine.fake.https, machine.fake.signatures};
        // Queries the test key path instead of the product's uninstall key.
        return installed_version(platform, key_path);
    }

    Machine machine;
    win32::Win32Registry registry;
};

TEST_F(MachineRegistryVersion, ReadsTheMachineKeyWhenTheUserHasNone) {
    const std::string long_version(1500, '7');  // 3002 bytes as UTF-16: more than the first buffer
    const std::pair<RegistryValue, std::string> cases[] = {
        {string_value("1.0"), "1.0"},
        {one_dot_zero_and_beta, "1.0\nbeta"},
        {dword_value(1), ""},
        {string_value(long_version), long_version},
    };
    // Each write replaces the previous case's value, so the cases run in turn on one key.
    for (const auto& [value, expected] : cases) {
        write_version(value);
        EXPECT_EQ(query(), expected) << expected.substr(0, 10);
    }
}

// SetUp left no test key and the scratch LocalAppData holds no executable, so the query finds
// nothing.
TEST_F(MachineRegistryVersion, FindsNothingWithoutAKeyOrExecutable) { EXPECT_EQ(query(), std::nullopt); }
#endif

}  // namespace
}  // namespace brenvale
