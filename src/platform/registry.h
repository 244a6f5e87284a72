// The registry: keys under two roots, values kept as type plus raw bytes exactly as Windows
// stores them. Writes can only name HKEY_CURRENT_USER: there is no way to write elsewhere.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brenvale {

enum class RegistryRoot { current_user, local_machine };

namespace registry_type {
inline constexpr std::uint32_t sz = 1;
inline constexpr std::uint32_t expand_sz = 2;
inline constexpr std::uint32_t binary = 3;
inline constexpr std::uint32_t dword = 4;
inline constexpr std::uint32_t multi_sz = 7;
inline constexpr std::uint32_t qword = 11;
}  // namespace registry_type

struct RegistryValue {
    std::uint32_t type = registry_type::binary;
    std::vector<std::uint8_t> data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A REG_SZ as Windows stores it: UTF-16LE with its terminating zero unit.
[[nodiscard]] RegistryValue string_value(std::string_view utf8_text);
// A REG_DWORD: four bytes, little-endian.
[[nodiscard]] RegistryValue dword_value(std::uint32_t number);

// Key paths and value names compare as Windows compares them: without regard to (ASCII) case.
[[nodiscard]] bool same_registry_name(std::string_view a, std::string_view b);
// True when `key` lies below `tree` (not `tree` itself).
[[nodiscard]] bool is_subkey_of(std::string_view key, std::string_view tree);

// An open key; closing it is destroying it. Key paths and value names are UTF-8.
class RegistryKey {
public:
    virtual ~RegistryKey() = default;
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // The value's type and all of its bytes.
    [[nodiscard]] virtual Result<RegistryValue> query_value(std::string_view name) const = 0;
};

class WritableRegistryKey : public RegistryKey {
public:
    [[nodiscard]] virtual Result<void> set_value(std::string_view name, const RegistryValue& value) = 0;
};

class Registry {
public:
    virtual ~Registry() = default;

    // Creates or opens a key under HKEY_CURRENT_USER with full access, its parents included.
    [[nodiscard]] virtual Result<std::unique_ptr<WritableRegistryKey>> create_user_key(std::string_view path) = 0;

    // Opens an existing key for reading (KEY_READ, the native view).
    [[nodiscard]] virtual Result<std::unique_ptr<RegistryKey>> open_key(RegistryRoot root, std::string_view path) = 0;

    // Deletes a key with all its subkeys and values.
    [[nodiscard]] virtual Result<void> delete_tree(RegistryRoot root, std::string_view path) = 0;
};

}  // namespace brenvale
