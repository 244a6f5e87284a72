/*
 * Builds registry values in the byte layout Windows stores and compares registry names without
 * regard to ASCII case. is_subkey_of uses same_registry_name to compare the prefix.
 */
#include "platform/registry.h"

#include "base/text.h"

namespace brenvale {

bool same_registry_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    // Only a to z are folded. Bytes of multi-byte UTF-8 sequences pass unchanged, so non-ASCII
    // letters must match exactly.
    const auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool is_subkey_of(std::string_view key, std::string_view tree) {
    // The size test keeps the index valid. "SOFTWARE\Foo" lies below "software" because index 8
    // holds a backslash, while "SoftwareX" and "Software" itself do not.
    return key.size() > tree.size() && key[tree.size()] == '\\' && same_registry_name(key.substr(0, tree.size()), tree);
}

RegistryValue string_value(std::string_view utf8_text) {
    RegistryValue value{registry_type::sz, {}};
    for (char16_t unit : utf8_to_utf16(utf8_text)) {
        // Low byte first, then high byte, giving UTF-16LE.
        value.data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    value.data.push_back(0);
    value.data.push_back(0);
    return value;
}

RegistryValue dword_value(std::uint32_t number) {
    return RegistryValue{registry_type::dword,
                         {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
                          static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)}};
}

}  // namespace brenvale
