/*
 * Decodes the raw bytes of a string-typed registry value as little-endian UTF-16, then converts
 * them to UTF-8.
 */
#include "main/registry_text.h"

#include "base/text.h"

namespace brenvale {

std::optional<std::string> registry_text(const RegistryValue& value) {
    if (value.type != registry_type::sz && value.type != registry_type::expand_sz &&
        value.type != registry_type::multi_sz) {
        return std::nullopt;
    }
    std::u16string units;
    for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        // Low byte first: the bytes 0x41 0x00 give unit 0x0041, "A". The bound i + 1 < size leaves
        // an odd last byte unread.
        units += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    }
    std::string text = utf16_to_utf8(units);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    // Trailing NULs are already gone, so "a\0b\0\0" becomes "a\nb" with no final line feed.
    if (value.type == registry_type::multi_sz) {
        for (char& c : text) {
            if (c == '\0') c = '\n';
        }
    }
    return text;
}

}  // namespace brenvale
