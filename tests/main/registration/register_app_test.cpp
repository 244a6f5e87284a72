/*
 * Runs register_app against a FakeRegistry and checks the values it writes, the order of every key
 * and value call, what a reinstall keeps, and where it stops on a failed call. Every case expects
 * one progress event at 85 percent, sent whether or not the registry calls succeed.
 */
#include "main/registration/register_app.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "main/product.h"
#include "platform/os_error.h"
#include "main/registration/expected_layout.h"
#include "support/fake_app.h"
#include "support/fake_platform.h"

namespace brenvale {
namespace {

using testing::FakeApp;
using testing::FakeRegistry;
using Operation = FakeRegistry::Operation;
using testing::command_key;
using testing::entry_key;
using testing::scheme_key;
using testing::sz;
using testing::Values;

#ifdef _WIN32
// The expected path values join the folder and the file name with this separator, matching how the
// folder text is built on each platform.
constexpr std::u16string_view separator = u"\\";
const std::filesystem::path install_folder = LR"(C:\Users\user\AppData\Local\Brenvale)";
constexpr std::u16string_view install_text = uR"(C:\Users\user\AppData\Local\Brenvale)";
#else
constexpr std::u16string_view separator = u"/";
const std::filesystem::path install_folder = "/home/user/.local/share/Brenvale";
constexpr std::u16string_view install_text = u"/home/user/.local/share/Brenvale";
#endif

Values values_of(const FakeRegistry& registry, std::string_view key) {
    return registry.values(RegistryRoot::current_user, std::string(key));
}

// The one event each register_app call sends; it is expected even when the very first registry
// call fails.
const std::vector<FakeApp::Event> registering = {{"install_progress", R"({"pct":85,"label":"Registering…"})"}};

// Eleven values in all: two under the scheme key, one under the command key and eight under the
// uninstall entry. No call names the shell and shell\open keys, and they hold no values.
TEST(RegisterApp, FirstInstallWritesExactlyTheElevenValuesInOrder) {
    FakeRegistry registry;
    FakeApp app;
    ASSERT_TRUE(register_app(app, registry, install_folder));

    EXPECT_EQ(values_of(registry, scheme_key), testing::expected_scheme_values());
    EXPECT_EQ(values_of(registry, command_key), testing::expected_command_values(install_text, separator));
    EXPECT_EQ(values_of(registry, entry_key), testing::expected_entry_values(install_text, separator));
    EXPECT_TRUE(values_of(registry, R"(Software\Classes\brenvale\shell)").empty());
    EXPECT_TRUE(values_of(registry, R"(Software\Classes\brenvale\shell\open)").empty());
    EXPECT_EQ(app.events(), registering);

    // Each key by its full path from HKEY_CURRENT_USER, in the order of the layout.
    std::vector<std::tuple<Operation, std::string, std::string>> expected = {
        {Operation::create_key, std::string(scheme_key), ""},
        {Operation::set_value, std::string(scheme_key), ""},
        {Operation::set_value, std::string(scheme_key), "URL Protocol"},
        {Operation::create_key, std::string(command_key), ""},
        {Operation::set_value, std::string(command_key), ""},
        {Operation::create_key, std::string(entry_key), ""}};
    // The entry values are set in the order the layout lists them, one set_value call each, after
    // the entry key is created.
    for (const auto& [name, value] : testing::expected_entry_values(install_text, separator)) {
        expected.emplace_back(Operation::set_value, std::string(entry_key), name);
    }
    std::vector<std::tuple<Operation, std::string, std::string>> made;
    for (const auto& call : registry.calls) {
        // Every call goes to the current user's hive; the collected triples must match exactly, so
        // no extra or repeated call passes.
        EXPECT_EQ(call.root, RegistryRoot::current_user);
        made.emplace_back(call.operation, call.key, call.value_name);
    }
    EXPECT_EQ(made, expected);
}

// Seeds an older DisplayVersion, a foreign Comments value and a foreign subkey; only
// register_app's own values change.
TEST(RegisterApp, ReinstallRewritesTheValuesAndKeepsEverythingElse) {
    FakeRegistry registry;
    registry.seed(RegistryRoot::current_user, std::string(entry_key), "DisplayVersion", sz(u"0.4.0"));
    registry.seed(RegistryRoot::current_user, std::string(entry_key), "Comments", sz(u"set by someone else"));
    registry.seed_key(RegistryRoot::current_user, std::string(scheme_key) + R"(\DefaultIcon)");
    FakeApp app;
    ASSERT_TRUE(register_app(app, registry, install_folder));

    EXPECT_EQ(registry.value(RegistryRoot::current_user, std::string(entry_key), "DisplayVersion"), sz(u"0.5.3"));
    EXPECT_EQ(registry.value(RegistryRoot::current_user, std::string(entry_key), "Comments"),
              sz(u"set by someone else"));
    // Eight own values plus the kept Comments make nine.
    EXPECT_EQ(values_of(registry, entry_key).size(), 9u);
    EXPECT_TRUE(registry.has_key(RegistryRoot::current_user, std::string(scheme_key) + R"(\DefaultIcon)"));
}

TEST(RegisterApp, StopsAtTheFirstFailedCallAndKeepsWhatWasWritten) {
    struct Case {
        const char* name;
        Operation operation;
        std::string_view key;
        std::size_t scheme_count, command_count, entry_count;  // values left under each key
    };
    // The counts follow the order of the calls: a failed scheme value leaves none under the scheme
    // key, as the default value is set there first; a failed command key leaves the scheme's two;
    // a failed entry key or entry value leaves two and one, and none of the eight entry values.
    const Case cases[] = {
        {"scheme key not created", Operation::create_key, scheme_key, 0, 0, 0},
        {"scheme value not written", Operation::set_value, scheme_key, 0, 0, 0},
        {"command key not created", Operation::create_key, command_key, 2, 0, 0},
        {"entry key not created", Operation::create_key, entry_key, 2, 1, 0},
        {"entry value not written", Operation::set_value, entry_key, 2, 1, 0},
    };
    const int denied = os_code(OsCondition::access_denied);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRegistry registry;
        registry.fail(c.operation, std::string(c.key), denied);
        FakeApp app;

        const auto result = register_app(app, registry, install_folder);

        ASSERT_FALSE(result.has_value());
        // The error text is the OS error's own text, ending in " (os error N)" with the denied
        // code.
        EXPECT_EQ(display_text(result.error()), display_text(os_error(denied)));
        EXPECT_TRUE(display_text(result.error()).ends_with(" (os error " + std::to_string(denied) + ")"));
        EXPECT_EQ(values_of(registry, scheme_key).size(), c.scheme_count);
        EXPECT_EQ(values_of(registry, command_key).size(), c.command_count);
        EXPECT_EQ(values_of(registry, entry_key).size(), c.entry_count);
        EXPECT_EQ(registry.calls.back().operation, c.operation);  // nothing tried after the failure
        EXPECT_EQ(app.events(), registering);
    }
}

// A folder with an accented letter and a character outside the BMP must reach the values as the
// same UTF-16 code units, surrogate pair included.
TEST(RegisterApp, KeepsTheCodeUnitsOfANonAsciiFolderInThePathValues) {
#ifdef _WIN32
    const std::filesystem::path folder = LR"(C:\Users\Zoë 😀\AppData\Local\Brenvale)";
    constexpr std::u16string_view text = uR"(C:\Users\Zoë 😀\AppData\Local\Brenvale)";
#else
    const std::filesystem::path folder = "/home/Zoë 😀/.local/share/Brenvale";
    constexpr std::u16string_view text = u"/home/Zoë 😀/.local/share/Brenvale";
#endif
    FakeRegistry registry;
    FakeApp app;
    ASSERT_TRUE(register_app(app, registry, folder));
    EXPECT_EQ(values_of(registry, command_key), testing::expected_command_values(text, separator));
    EXPECT_EQ(values_of(registry, entry_key), testing::expected_entry_values(text, separator));
}

}  // namespace
}  // namespace brenvale
