#include "platform/host/registry.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "support/scratch_folder.h"

namespace brenvale::host {
namespace {

constexpr std::string_view entry_key = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenvale)";

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HostRegistryTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    HostRegistry registry{scratch.path()};
};

TEST_F(HostRegistryTest, KeepsValuesAsTypeAndRawBytes) {
    auto key = registry.create_user_key(entry_key);
    ASSERT_TRUE(key.has_value());
    ASSERT_TRUE((*key)->set_value("DisplayVersion", string_value("0.5.3")));
    ASSERT_TRUE((*key)->set_value("NoModify", dword_value(1)));
    const RegistryValue odd{registry_type::sz, {0x41, 0x00, 0x42}};  // odd length, no terminator
    ASSERT_TRUE((*key)->set_value("Odd", odd));
    key->reset();

    auto reopened = registry.open_key(RegistryRoot::current_user, entry_key);
    ASSERT_TRUE(reopened.has_value());
    const auto version = (*reopened)->query_value("DisplayVersion");
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->type, registry_type::sz);
    EXPECT_EQ(version->data, (std::vector<std::uint8_t>{'0', 0, '.', 0, '5', 0, '.', 0, '3', 0, 0, 0}));
    EXPECT_EQ(*(*reopened)->query_value("NoModify"), dword_value(1));
    EXPECT_EQ(*(*reopened)->query_value("Odd"), odd);
}

TEST_F(HostRegistryTest, ComparesKeyPathsAndValueNamesWithoutRegardToCase) {
    ASSERT_TRUE((*registry.create_user_key(R"(Software\Classes\brenvale)"))->set_value("URL Protocol", string_value("")));
    auto key = registry.open_key(RegistryRoot::current_user, R"(SOFTWARE\classes\BRENVALE)");
    ASSERT_TRUE(key.has_value());
    EXPECT_TRUE((*key)->query_value("url protocol").has_value());
    // Writing under another spelling replaces the value instead of adding one.
    ASSERT_TRUE((*registry.create_user_key(R"(software\CLASSES\Brenvale)"))->set_value("URL PROTOCOL", dword_value(7)));
    EXPECT_EQ(*(*key)->query_value("URL Protocol"), dword_value(7));
    EXPECT_EQ(read_file(registry_file(scratch.path(), RegistryRoot::current_user)).find("URL PROTOCOL"),
              std::string::npos);
}

TEST_F(HostRegistryTest, CreatesParentsAndDeletesWholeTrees) {
    ASSERT_TRUE(registry.create_user_key(R"(Software\Classes\brenvale\shell\open\command)"));
    EXPECT_TRUE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale\shell)"));
    ASSERT_TRUE(registry.create_user_key(R"(Software\Classes\brenvalex)"));

    ASSERT_TRUE(registry.delete_tree(RegistryRoot::current_user, R"(Software\Classes\Brenvale)"));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale\shell\open\command)"));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale)"));
    EXPECT_TRUE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvalex)"));  // a sibling stays
    EXPECT_EQ(registry.delete_tree(RegistryRoot::current_user, R"(Software\Classes\brenvale)").error().os_code, ENOENT);
}

TEST_F(HostRegistryTest, RefusesEveryWriteUnderLocalMachine) {
    std::filesystem::create_directories(scratch.path());
    std::ofstream(registry_file(scratch.path(), RegistryRoot::local_machine))
        << R"({"Software\\Classes\\brenvale": {"": {"type": "REG_SZ", "text": "URL:brenvale"}}})";
    EXPECT_EQ(registry.delete_tree(RegistryRoot::local_machine, R"(Software\Classes\brenvale)").error().os_code, EACCES);
    auto key = registry.open_key(RegistryRoot::local_machine, R"(Software\Classes\brenvale)");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*(*key)->query_value(""), string_value("URL:brenvale"));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale)"));
}

TEST_F(HostRegistryTest, ReadsTheDocumentedTextForm) {
    std::ofstream(registry_file(scratch.path(), RegistryRoot::current_user)) << R"({
  "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Brenvale": {
    "DisplayVersion": {"type": "REG_SZ", "text": "0.5.2"},
    "Lines": {"type": "REG_MULTI_SZ", "lines": ["1.0", "beta"]},
    "Flag": {"type": "REG_DWORD", "dword": 1},
    "Raw": {"type": 1, "hex": "4100"}
  }
})";
    auto key = registry.open_key(RegistryRoot::current_user, entry_key);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));
    EXPECT_EQ((*(*key)->query_value("Lines")).data,
              (std::vector<std::uint8_t>{'1', 0, '.', 0, '0', 0, 0, 0, 'b', 0, 'e', 0, 't', 0, 'a', 0, 0, 0, 0, 0}));
    EXPECT_EQ(*(*key)->query_value("Flag"), dword_value(1));
    EXPECT_EQ(*(*key)->query_value("Raw"), (RegistryValue{registry_type::sz, {0x41, 0x00}}));
}

TEST_F(HostRegistryTest, KeepsItsLastGoodStateWhenAWriteIsInterrupted) {
    ASSERT_TRUE((*registry.create_user_key(entry_key))->set_value("DisplayVersion", string_value("0.5.2")));
    const auto store = registry_file(scratch.path(), RegistryRoot::current_user);
    const std::string good = read_file(store);

    // A writer that died half-way left its temporary file behind: it is never read.
    std::ofstream(store.string() + ".tmp") << R"({"Software": {"broken)";
    auto key = registry.open_key(RegistryRoot::current_user, entry_key);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));

    // A write that cannot complete changes nothing.
    auto writable = registry.create_user_key(entry_key);
    ASSERT_TRUE(writable.has_value());
    std::filesystem::remove(store.string() + ".tmp");
    std::filesystem::create_directory(store.string() + ".tmp");
    EXPECT_FALSE((*writable)->set_value("DisplayVersion", string_value("0.5.3")));
    EXPECT_EQ(read_file(store), good);
    EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));
}

TEST_F(HostRegistryTest, TwoProcessesNeverLoseEachOthersChanges) {
    constexpr int values_per_process = 40;
    pid_t children[2] = {};
    for (int child = 0; child < 2; ++child) {
        children[child] = ::fork();
        ASSERT_GE(children[child], 0);
        if (children[child] == 0) {
            HostRegistry own(scratch.path());
            for (int i = 0; i < values_per_process; ++i) {
                auto key = own.create_user_key(entry_key);
                if (!key || !(*key)->set_value("v" + std::to_string(child) + "_" + std::to_string(i), dword_value(i))) {
                    ::_exit(1);
                }
            }
            ::_exit(0);
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto key = registry.open_key(RegistryRoot::current_user, entry_key);
    ASSERT_TRUE(key.has_value());
    for (int child = 0; child < 2; ++child) {
        for (int i = 0; i < values_per_process; ++i) {
            EXPECT_TRUE((*key)->query_value("v" + std::to_string(child) + "_" + std::to_string(i)).has_value());
        }
    }
}

}  // namespace
}  // namespace brenvale::host
