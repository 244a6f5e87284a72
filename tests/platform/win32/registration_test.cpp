// The registration step against the real registry (under Wine, whose process has
// administrator rights, so nothing but the code keeps HKEY_LOCAL_MACHINE unwritten).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "main/registration/expected_layout.h"
#include "main/registration/register_app.h"
#include "platform/win32/registry.h"
#include "platform/win32/wide.h"
#include "support/fake_app.h"

namespace brenvale::win32 {
namespace {

using brenvale::testing::Values;

// Holds a registry key opened read-only for the lifetime of the object and closes it on
// destruction; copying is deleted so the handle is closed exactly once.
class OpenKey {
public:
    OpenKey(HKEY root, std::string_view path) {
        // On any failure key_ is set back to null, whatever the call left there, so get() reports
        // the failure and the destructor closes only a key that was really opened.
        if (::RegOpenKeyExW(root, wide(path).c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) key_ = nullptr;
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    ~OpenKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    [[nodiscard]] HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Every value of the key, sorted by name, as the registry returns it.
std::optional<Values> all_values(HKEY root, std::string_view path) {
    const OpenKey key(root, path);
    // An absent key gives nullopt while a present key with no values gives an empty list, which
    // lets the test tell "never created" apart from "created empty".
    if (key.get() == nullptr) return std::nullopt;
    Values values;
    // Enumerates by index from 0 until ERROR_NO_MORE_ITEMS; any other status, such as a name over
    // 255 characters or data over 4096 bytes, discards what was read and gives nullopt rather than
    // a partial list.
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        // In characters: the buffer's capacity going in, the name's length without its terminator
        // coming out.
        DWORD name_length = 256;
        DWORD type = 0;
        // A fresh buffer for each value, because the resize below shrinks it and the buffer is
        // then moved into the result.
        std::vector<std::uint8_t> data(4096);
        DWORD size = static_cast<DWORD>(data.size());
        const LSTATUS status = ::RegEnumValueW(key.get(), index, name, &name_length, nullptr, &type, data.data(), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS) return std::nullopt;
        // RegEnumValueW sets size to the bytes it wrote, so the stored data keeps exactly the
        // value's bytes.
        data.resize(size);
        values.emplace_back(narrow(std::wstring_view(name, name_length)), RegistryValue{type, std::move(data)});
    }
    // Sorted by name only, to match sorted() on the expected lists regardless of the order the
    // registry enumerates in.
    std::ranges::sort(values, {}, &Values::value_type::first);
    return values;
}

// Puts an expected list in the same name order all_values uses, so EXPECT_EQ compares contents
// rather than order.
Values sorted(Values values) {
    std::ranges::sort(values, {}, &Values::value_type::first);
    return values;
}

// Subkey count, value count and last-write time of a key; two summaries compare equal only when
// all three match, CompareFileTime returning 0 for equal times.
struct KeySummary {
    DWORD subkeys = 0;
    DWORD values = 0;
    FILETIME written{};
    friend bool operator==(const KeySummary& a, const KeySummary& b) {
        return a.subkeys == b.subkeys && a.values == b.values && ::CompareFileTime(&a.written, &b.written) == 0;
    }
};

std::optional<KeySummary> summary(HKEY root, std::string_view path) {
    const OpenKey key(root, path);
    if (key.get() == nullptr) return std::nullopt;
    KeySummary result;
    // Only the subkey count, value count and last-write time are requested; every other output is
    // passed as null.
    if (::RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &result.subkeys, nullptr, nullptr, &result.values,
                           nullptr, nullptr, nullptr, &result.written) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    return result;
}

// Deletes the scheme and entry trees under the current user before and after each test, so
// leftovers from an earlier or failed run cannot change what a test reads; the results are ignored
// because the keys are often absent.
class Win32Registration : public ::testing::Test {
protected:
    void SetUp() override { remove_entries(); }
    void TearDown() override { remove_entries(); }
    void remove_entries() {
        (void)registry.delete_tree(RegistryRoot::current_user, brenvale::testing::scheme_key);
        (void)registry.delete_tree(RegistryRoot::current_user, brenvale::testing::entry_key);
    }
    Win32Registry registry;
    brenvale::testing::FakeApp app;
};

TEST_F(Win32Registration, WritesExactlyTheElevenValuesAndNothingUnderLocalMachine) {
    constexpr std::string_view classes = R"(Software\Classes)";
    constexpr std::string_view uninstall = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall)";
    const auto classes_before = summary(HKEY_LOCAL_MACHINE, classes);
    const auto uninstall_before = summary(HKEY_LOCAL_MACHINE, uninstall);
    // Both are there on every system; unread, they would compare equal whatever was written.
    ASSERT_TRUE(classes_before.has_value());
    ASSERT_TRUE(uninstall_before.has_value());

    // The non-ASCII folder name checks that the path survives the wide-to-UTF-16 conversion into
    // the stored values.
    const auto result = register_app(app, registry, LR"(C:\Users\Zoë\AppData\Local\Brenvale)");
    ASSERT_TRUE(result.has_value()) << display_text(result.error());

    constexpr std::u16string_view folder = uR"(C:\Users\Zoë\AppData\Local\Brenvale)";
    EXPECT_EQ(all_values(HKEY_CURRENT_USER, brenvale::testing::scheme_key),
              sorted(brenvale::testing::expected_scheme_values()));
    EXPECT_EQ(all_values(HKEY_CURRENT_USER, brenvale::testing::command_key),
              sorted(brenvale::testing::expected_command_values(folder, u"\\")));
    EXPECT_EQ(all_values(HKEY_CURRENT_USER, brenvale::testing::entry_key),
              sorted(brenvale::testing::expected_entry_values(folder, u"\\")));
    // The intermediate shell and open keys must exist but carry no values of their own.
    EXPECT_EQ(all_values(HKEY_CURRENT_USER, R"(Software\Classes\brenvale\shell)"), Values{});
    EXPECT_EQ(all_values(HKEY_CURRENT_USER, R"(Software\Classes\brenvale\shell\open)"), Values{});

    // nullopt here means the key does not exist at all under the machine root.
    EXPECT_FALSE(all_values(HKEY_LOCAL_MACHINE, brenvale::testing::scheme_key).has_value());
    EXPECT_FALSE(all_values(HKEY_LOCAL_MACHINE, brenvale::testing::entry_key).has_value());
    // Equal summaries mean no subkey or value was added and the key's write time did not move.
    EXPECT_EQ(summary(HKEY_LOCAL_MACHINE, classes), classes_before);
    EXPECT_EQ(summary(HKEY_LOCAL_MACHINE, uninstall), uninstall_before);
}

TEST_F(Win32Registration, AReinstallOpensTheKeysAndKeepsAForeignValue) {
    auto entry = registry.create_user_key(brenvale::testing::entry_key);
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE((*entry)->set_value("Comments", brenvale::testing::sz(u"kept")));
    // Releases the test's own key object before registration runs, leaving only the foreign value
    // behind.
    entry->reset();

    ASSERT_TRUE(register_app(app, registry, LR"(C:\Users\user\AppData\Local\Brenvale)"));
    ASSERT_TRUE(register_app(app, registry, LR"(C:\Users\user\AppData\Local\Brenvale)"));

    const auto values = all_values(HKEY_CURRENT_USER, brenvale::testing::entry_key);
    ASSERT_TRUE(values.has_value());
    // After two runs the count is still nine, so the second run added no duplicate, and the search
    // below shows Comments still holds the test's text.
    EXPECT_EQ(values->size(), 9u);
    EXPECT_NE(std::ranges::find(*values, std::pair<std::string, RegistryValue>{"Comments", brenvale::testing::sz(u"kept")}),
              values->end());
}

}  // namespace
}  // namespace brenvale::win32
