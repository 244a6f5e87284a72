/*
 * Wraps the Windows registry behind the Registry interface: Win32Registry creates or opens a key
 * and hands it out as a Win32Key, which owns the HKEY until it is destroyed, and it also deletes
 * whole subtrees. Names and paths arrive as UTF-8 and are widened before each Win32 call. Every
 * status other than ERROR_SUCCESS becomes an error result through os_error. Keys opened under
 * either root get KEY_READ only, while the current-user key is created with full access so that
 * its values can also be written.
 */
#include "platform/win32/registry.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace brenvale::win32 {
namespace {

// Starting size of the value buffer; a larger value costs one more query at the size Windows asks
// for.
constexpr DWORD initial_value_buffer = 2048;

// Any root other than current_user maps to HKEY_LOCAL_MACHINE.
HKEY root_key(RegistryRoot root) {
    return root == RegistryRoot::current_user ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

class Win32Key final : public WritableRegistryKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    // Closes the key when the wrapper goes away, so callers never close it themselves.
    ~Win32Key() override { ::RegCloseKey(key_); }

    Result<RegistryValue> query_value(std::string_view name) const override {
        const std::wstring wide_name = wide(name);
        std::vector<std::uint8_t> buffer(initial_value_buffer);
        DWORD type = 0;
        // Queries into the buffer and, on ERROR_MORE_DATA, grows it to the size Windows reported
        // and tries again; the loop ends on success or on any other status. On success the buffer
        // is cut to the bytes actually written, so a 12-byte value comes back with 12 bytes, not
        // 2048.
        for (;;) {
            DWORD size = static_cast<DWORD>(buffer.size());
            const LSTATUS status = ::RegQueryValueExW(key_, wide_name.c_str(), nullptr, &type, buffer.data(), &size);
            if (status == ERROR_MORE_DATA) {
                buffer.resize(size);  // the size that Windows reports
                continue;
            }
            if (status != ERROR_SUCCESS) return fail(os_error(status));
            buffer.resize(size);
            return RegistryValue{type, std::move(buffer)};
        }
    }

    // Writes exactly the bytes given under the value's own type; no terminator is added for string
    // types.
    Result<void> set_value(std::string_view name, const RegistryValue& value) override {
        const LSTATUS status = ::RegSetValueExW(key_, wide(name).c_str(), 0, value.type, value.data.data(),
                                                static_cast<DWORD>(value.data.size()));
        if (status != ERROR_SUCCESS) return fail(os_error(status));
        return {};
    }

private:
    HKEY key_;
};

}  // namespace

Result<std::unique_ptr<WritableRegistryKey>> Win32Registry::create_user_key(std::string_view path) {
    HKEY key = nullptr;
    // Creates the key if it is absent or opens it if it is present; either way the result is
    // writable.
    const LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                             nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return fail(os_error(status));
    return std::make_unique<Win32Key>(key);
}

Result<std::unique_ptr<RegistryKey>> Win32Registry::open_key(RegistryRoot root, std::string_view path) {
    HKEY key = nullptr;
    const LSTATUS status = ::RegOpenKeyExW(root_key(root), wide(path).c_str(), 0, KEY_READ, &key);
    if (status != ERROR_SUCCESS) return fail(os_error(status));
    return std::make_unique<Win32Key>(key);
}

// Removes the key at path together with all its subkeys and values.
Result<void> Win32Registry::delete_tree(RegistryRoot root, std::string_view path) {
    const LSTATUS status = ::RegDeleteTreeW(root_key(root), wide(path).c_str());
    if (status != ERROR_SUCCESS) return fail(os_error(status));
    return {};
}

}  // namespace brenvale::win32
