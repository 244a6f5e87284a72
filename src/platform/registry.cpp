#include "platform/registry.h"

#include "base/text.h"

namespace brenvale {

RegistryValue string_value(std::string_view utf8_text) {
    RegistryValue value{registry_type::sz, {}};
    for (char16_t unit : utf8_to_utf16(utf8_text)) {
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
