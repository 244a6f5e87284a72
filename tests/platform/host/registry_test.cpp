/*
 * Tests for HostRegistry, which keeps registry keys and values as a JSON store file per root
 * inside a folder, with a registry.lock file beside it. The fixture gives each test a new scratch
 * folder and a registry rooted there. Writes go through create_user_key and then set_value on the
 * returned key; reads go through open_key and query_value. The tests check case-insensitive paths
 * and names, whole-tree deletion, the readable and hex text forms, refusal of damaged stores,
 * atomic replacement through a temporary file, symlinks and the lock between processes. LockHolder
 * and WithoutPermissionOverride set up another process holding the lock and a root process bound
 * by mode bits.
 */
#include "platform/host/registry.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "base/text.h"
#include "support/registry_bytes.h"
#include "support/scratch_folder.h"

namespace brenvale::host {
namespace {

// Written as a raw string so each backslash stays a single separator, as in a Windows registry
// path.
constexpr std::string_view entry_key = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenvale)";

// Reads the whole file as text. A file that cannot be opened inserts no characters, so the result
// is an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Binary mode writes every byte unchanged, including the embedded NUL that one damaged-store case
// depends on.
void write_file(const std::filesystem::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Only direct entries are listed, by file name. The set sorts them, so a stray temporary file
// shows up as an extra name in the comparison.
std::set<std::string> folder_entries(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
    return names;
}

// Another process that holds the store's lock from its start until it is destroyed.
class LockHolder {
public:
    // The pipe makes the parent wait until the child really holds the lock. The child opens the
    // lock file, takes an exclusive flock, writes one byte, then sleeps.
    explicit LockHolder(const std::filesystem::path& folder) {
        int ready[2];
        // If the pipe cannot be made, pid_ stays -1 and holding_ stays false, so the destructor
        // does nothing.
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const int fd = ::open((folder / "registry.lock").c_str(), O_RDWR | O_CREAT, 0644);
            // _exit ends the child without running the exit handlers and test teardown it
            // inherited through fork.
            if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
            if (::write(ready[1], "x", 1) != 1) ::_exit(1);
            // The flock belongs to the child's open file, so it lasts until the child is killed.
            for (;;) ::pause();
        }
        ::close(ready[1]);
        char byte = 0;
        // The parent closed its write end first, so if the child exits early the read sees end of
        // file rather than blocking. A failed fork gives -1 and also leaves holding_ false.
        holding_ = pid_ > 0 && ::read(ready[0], &byte, 1) == 1;
        ::close(ready[0]);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    // SIGKILL ends the child and waitpid reaps it. The kernel drops the flock with the dead
    // process, so the lock is free once the holder is destroyed.
    ~LockHolder() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    [[nodiscard]] bool holding() const { return holding_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// Root passes every permission check; without these capabilities this thread meets the mode
// bits of files and folders like any other user, until the guard ends.
class WithoutPermissionOverride {
public:
    // Version 3 capabilities use two data words, for bits 0–31 and 32–63. Both cleared bits are
    // below 32, so only the first word's effective set changes. If capget fails, reduced_ stays
    // false and nothing is restored later.
    WithoutPermissionOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        reduced_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;
    ~WithoutPermissionOverride() {
        // The permitted set was left alone, so the saved effective bits can be raised again.
        // Nothing is restored when the reduction never took effect.
        if (reduced_) ::syscall(SYS_capset, &header_, saved_);
    }
    [[nodiscard]] bool reduced() const { return reduced_; }

private:
    // A pid of 0 in the header targets the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool reduced_ = false;
};

// The member order matters: scratch is built before registry, whose constructor takes
// scratch.path().
class HostRegistryTest : public ::testing::Test {
protected:
    testing::ScratchFolder scratch;
    HostRegistry registry{scratch.path()};

    [[nodiscard]] std::filesystem::path user_store() const { return registry_file(scratch.path(), RegistryRoot::current_user); }
};

// A string value is stored as UTF-16LE with a terminator: "0.5.3" gives 5 units of 2 bytes plus 2
// zero bytes, which is the 12 bytes checked below. Raw bytes with an odd length and no terminator
// must come back unchanged. key->reset() destroys the writing key first, so the reads go through a
// newly opened key.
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

// Lookups of keys and value names ignore case. The key opened before the second write sees that
// write, and the store keeps the spelling of the first write.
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
    // Creating a deep key also creates each missing parent, so the intermediate shell key opens.
    ASSERT_TRUE(registry.create_user_key(R"(Software\Classes\brenvale\shell\open\command)"));
    EXPECT_TRUE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale\shell)"));
    // brenvalex shares a prefix with brenvale. It must survive, which shows deletion matches whole
    // path components, not string prefixes.
    ASSERT_TRUE(registry.create_user_key(R"(Software\Classes\brenvalex)"));

    ASSERT_TRUE(registry.delete_tree(RegistryRoot::current_user, R"(Software\Classes\Brenvale)"));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale\shell\open\command)"));
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale)"));
    EXPECT_TRUE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvalex)"));  // a sibling stays
    // Once the tree is gone, deleting it again reports ENOENT.
    EXPECT_EQ(registry.delete_tree(RegistryRoot::current_user, R"(Software\Classes\brenvale)").error().os_code, ENOENT);
}

TEST_F(HostRegistryTest, RefusesEveryWriteUnderLocalMachine) {
    // The local-machine store is written by hand, since the registry itself refuses writes under
    // that root.
    std::filesystem::create_directories(scratch.path());
    std::ofstream(registry_file(scratch.path(), RegistryRoot::local_machine))
        << R"({"Software\\Classes\\brenvale": {"": {"type": "REG_SZ", "text": "URL:brenvale"}}})";
    EXPECT_EQ(registry.delete_tree(RegistryRoot::local_machine, R"(Software\Classes\brenvale)").error().os_code, EACCES);
    auto key = registry.open_key(RegistryRoot::local_machine, R"(Software\Classes\brenvale)");
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*(*key)->query_value(""), string_value("URL:brenvale"));
    // Each root has its own store file, so the local-machine key is not visible under the current
    // user.
    EXPECT_FALSE(registry.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale)"));
}

// A value is an object with a type, as a name or a number, and one data field: text, lines, dword
// or hex. "Lines" becomes "1.0" and "beta", each NUL-terminated, then one more NUL: 4 + 5 + 1 = 10
// units, or 20 bytes. A numeric type with hex data gives exactly those bytes.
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
    // The exact file bytes after a good write, compared again once the failed write is over.
    const std::string good = read_file(store);

    // A writer that died half-way left its temporary file behind: it is never read.
    std::ofstream(store.string() + ".tmp") << R"({"Software": {"broken)";
    auto key = registry.open_key(RegistryRoot::current_user, entry_key);
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));

    // A write that cannot complete (here: a file size limit cuts it short) changes nothing and
    // leaves nothing behind.
    std::filesystem::remove(store.string() + ".tmp");
    // The child caps the file size at 16 bytes, so writing a new store is cut short. SIGXFSZ is
    // ignored so the write fails with an error instead of killing the process. Exit code 0 means
    // the key opened but set_value reported failure.
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{16, 16};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        HostRegistry own(scratch.path());
        auto writable = own.create_user_key(entry_key);
        ::_exit(writable && !(*writable)->set_value("DisplayVersion", string_value("0.5.3")) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The store file is byte-for-byte the good one, the parent's already open key still reads the
    // old value, and only the store and lock files remain.
    EXPECT_EQ(read_file(store), good);
    EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));
    EXPECT_EQ(folder_entries(scratch.path()), (std::set<std::string>{store.filename().string(), "registry.lock"}));
}

// Each store below is damaged in a way the reader must not round off. The cases are bad or
// odd-length hex, a dword outside 0 to 2^32-1 or not an integer, an out-of-range or lowercase
// type, a missing, extra, duplicate or unknown field, a non-string line, and a value that is not
// an object. They also include value names or key paths repeated exactly or in another case, wrong
// containers, trailing content, an embedded NUL and an empty file.
TEST_F(HostRegistryTest, RefusesAndKeepsAStoreItCannotHoldExactly) {
    const auto key_holding = [](std::string_view values) { return R"({"Software\\Brenvale": {)" + std::string(values) + "}}"; };
    const auto value = [&](std::string_view stored) { return key_holding(R"("V": )" + std::string(stored)); };
    const std::string stores[] = {
        value(R"({"type": "REG_BINARY", "hex": "0g"})"),
        value(R"({"type": "REG_BINARY", "hex": " f"})"),
        value(R"({"type": "REG_BINARY", "hex": "-1"})"),
        value(R"({"type": "REG_BINARY", "hex": "+1"})"),
        value(R"({"type": "REG_BINARY", "hex": "abc"})"),
        value(R"({"type": "REG_DWORD", "dword": 4294967296})"),
        value(R"({"type": "REG_DWORD", "dword": -1})"),
        value(R"({"type": "REG_DWORD", "dword": 1.0})"),
        value(R"({"type": "REG_DWORD", "dword": "1"})"),
        value(R"({"type": 4294967297, "hex": ""})"),
        value(R"({"type": -1, "hex": ""})"),
        value(R"({"type": "reg_sz", "text": ""})"),
        value(R"({"type": "REG_SZ"})"),
        value(R"({"type": "REG_SZ", "text": "a", "hex": "00"})"),
        value(R"({"type": "REG_SZ", "text": "a", "text": "b"})"),
        value(R"({"type": "REG_SZ", "type": "REG_BINARY", "text": "a"})"),
        value(R"({"type": "REG_SZ", "text": "a", "note": "kept by hand"})"),
        value(R"({"type": "REG_MULTI_SZ", "lines": ["a", 1]})"),
        value(R"("a")"),
        key_holding(R"("V": {"type": "REG_SZ", "text": "a"}, "V": {"type": "REG_SZ", "text": "b"})"),
        key_holding(R"("V": {"type": "REG_SZ", "text": "a"}, "v": {"type": "REG_SZ", "text": "b"})"),
        R"({"Software\\Brenvale": {}, "Software\\Brenvale": {}})",
        R"({"Software\\Brenvale": {}, "SOFTWARE\\brenvale": {}})",
        R"({"Software\\Brenvale": []})",
        R"(["Software\\Brenvale"])",
        R"({"Software\\Brenvale": {}} {})",
        // The parser takes a NUL byte for the end of the text: what follows would be lost.
        R"({"Software\\Brenvale": {}})" + std::string(1, '\0') + R"(, "Software\\Kept": {}})",
        "",
    };
    // The message names the store file through path_text, so the test also pins its wording.
    const std::string damaged = "the registry store " + path_text(user_store()) + " is damaged";
    // A wrongly accepted store turns into "(accepted)", so the failure shows as a plain string
    // difference.
    const auto refusal = [](const auto& result) { return result ? std::string("(accepted)") : result.error().message; };
    for (const auto& store : stores) {
        SCOPED_TRACE(store);
        write_file(user_store(), store);
        EXPECT_EQ(refusal(registry.open_key(RegistryRoot::current_user, "Software\\Brenvale")), damaged);
        EXPECT_EQ(refusal(registry.create_user_key("Software\\Brenvale\\Sub")), damaged);
        // Neither a refused read nor a refused write may rewrite the damaged file.
        EXPECT_EQ(read_file(user_store()), store);
    }
}

// The readable form is chosen only when decoding it gives back the exact bytes; otherwise the
// value is written as hex. A multi-string needs its final empty terminator and valid UTF-16, a
// string needs its trailing NUL, and a dword needs exactly four bytes, here from two UTF-16 units.
TEST_F(HostRegistryTest, WritesTheReadableFormWheneverItGivesTheExactBytes) {
    using namespace std::string_literals;
    struct Case {
        std::u16string units;
        std::uint32_t type;
        std::string_view form;
    };
    const Case cases[] = {
        {u"1.0\0beta\0\0"s, registry_type::multi_sz, "lines"},
        {u"\0"s, registry_type::multi_sz, "lines"},           // no lines
        {u"\0\0"s, registry_type::multi_sz, "lines"},         // one empty line
        {u"a\0\0b\0\0"s, registry_type::multi_sz, "lines"},  // an empty line between two
        {u"a\0"s, registry_type::multi_sz, "hex"},            // the list's end is missing
        {u"\xD800\0\0"s, registry_type::multi_sz, "hex"},    // a lone surrogate
        {u"0.5.3\0"s, registry_type::sz, "text"},
        {u"0.5.3"s, registry_type::sz, "hex"},
        {u"\x0001\x0000"s, registry_type::dword, "dword"},
    };
    auto key = registry.create_user_key(entry_key);
    ASSERT_TRUE(key.has_value());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE((*key)->set_value("V" + std::to_string(i), testing::utf16_registry_value(cases[i].units, cases[i].type)));
    }
    // Parses the store file directly and picks the entry key's object, to see which field each
    // value was written with.
    const auto stored = nlohmann::json::parse(read_file(user_store()))[std::string(entry_key)];
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = "V" + std::to_string(i);
        SCOPED_TRACE(name);
        const auto expected = testing::utf16_registry_value(cases[i].units, cases[i].type);
        EXPECT_TRUE(stored[name].contains(cases[i].form)) << stored[name].dump();
        // The value must match both through the key that wrote it and through a freshly opened
        // key.
        EXPECT_EQ(*(*key)->query_value(name), expected);
        EXPECT_EQ(*(*registry.open_key(RegistryRoot::current_user, entry_key))->query_value(name), expected);
    }
}

// A symlink at either of the store's helper names must not redirect a write outside the store
// folder.
TEST_F(HostRegistryTest, AWriteNeverFollowsALinkPlantedInTheStoreFolder) {
    testing::ScratchFolder elsewhere;
    write_file(elsewhere / "target", "not the registry");
    auto key = registry.create_user_key(entry_key);
    ASSERT_TRUE(key.has_value());

    // At the temporary file's old name: the write goes on beside it.
    std::filesystem::create_symlink(elsewhere / "target", user_store().string() + ".tmp");
    ASSERT_TRUE((*key)->set_value("DisplayVersion", string_value("0.5.3")));
    EXPECT_EQ(read_file(elsewhere / "target"), "not the registry");
    EXPECT_FALSE(std::filesystem::is_symlink(user_store()));
    EXPECT_EQ(*(*registry.open_key(RegistryRoot::current_user, entry_key))->query_value("DisplayVersion"),
              string_value("0.5.3"));

    // At the lock: the write is refused and creates nothing where the link points.
    std::filesystem::remove(scratch / "registry.lock");
    std::filesystem::create_symlink(elsewhere / "planted.lock", scratch / "registry.lock");
    // The refused write also leaves the key's value as it was.
    EXPECT_FALSE((*key)->set_value("DisplayVersion", string_value("0.5.4")));
    EXPECT_FALSE(std::filesystem::exists(elsewhere / "planted.lock"));
    EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.3"));
}

TEST_F(HostRegistryTest, ReadsIgnoreTheLockAndAWriteGivesUpWhileAnotherProcessHoldsIt) {
    ASSERT_TRUE((*registry.create_user_key(entry_key))->set_value("DisplayVersion", string_value("0.5.2")));
    // The last argument limits the wait for the lock to 200 ms, so a write gives up quickly while
    // the other process holds it.
    HostRegistry impatient(scratch.path(), std::nullopt, std::chrono::milliseconds(200));
    {
        LockHolder holder(scratch.path());
        ASSERT_TRUE(holder.holding());
        // Opening and reading take no lock, so they succeed while the other process holds it.
        auto key = impatient.open_key(RegistryRoot::current_user, entry_key);
        ASSERT_TRUE(key.has_value());
        EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));

        const auto refused = impatient.create_user_key(R"(Software\Classes\brenvale)");
        ASSERT_FALSE(refused.has_value());
        // The message names the store folder, not the store file.
        EXPECT_EQ(refused.error().message, "the registry store " + path_text(scratch.path()) + " is locked by another program");
        // The refused create left no key behind.
        EXPECT_FALSE(impatient.open_key(RegistryRoot::current_user, R"(Software\Classes\brenvale)"));
    }
    // Destroying the holder killed its process and freed the lock, so the same registry object can
    // write again.
    EXPECT_TRUE(impatient.create_user_key(R"(Software\Classes\brenvale)"));
}

TEST_F(HostRegistryTest, ReadsWorkInAReadOnlyStoreFolder) {
    ASSERT_TRUE((*registry.create_user_key(entry_key))->set_value("DisplayVersion", string_value("0.5.2")));
    // The lock file is removed and the folder made read-only, so a read that tried to create the
    // lock would fail.
    std::filesystem::remove(scratch / "registry.lock");
    std::filesystem::permissions(scratch.path(), std::filesystem::perms(0555));
    {
        WithoutPermissionOverride as_a_plain_user;
        ASSERT_TRUE(as_a_plain_user.reduced());
        // This probe proves the folder really refuses new files for this thread now that the
        // capabilities are dropped.
        const int probe = ::open((scratch / "probe").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (probe >= 0) ::close(probe);
        ASSERT_LT(probe, 0) << "the store folder still takes new files";
        auto key = registry.open_key(RegistryRoot::current_user, entry_key);
        ASSERT_TRUE(key.has_value()) << display_text(key.error());
        EXPECT_EQ(*(*key)->query_value("DisplayVersion"), string_value("0.5.2"));
        // The local-machine store file does not exist, so that root has no keys to open.
        EXPECT_FALSE(registry.open_key(RegistryRoot::local_machine, entry_key));
    }
    // Restores write access so the scratch folder can be changed and removed again.
    std::filesystem::permissions(scratch.path(), std::filesystem::perms(0755));
}

// Two children each add 40 values, each through a new create_user_key. All 80 names are present
// only if every write merged into the current store rather than overwriting another child's
// version.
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
