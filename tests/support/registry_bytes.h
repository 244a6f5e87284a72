// Registry values built unit by unit, for data that no writer of ours would produce (odd
// lengths, lone surrogates, embedded NULs).
#pragma once

#include <string_view>

#include "platform/registry.h"

namespace brenvale::testing {

// The UTF-16 units as little-endian bytes, exactly as given: no terminator is added.
inline RegistryValue utf16_registry_value(std::u16string_view units, std::uint32_t type) {
    RegistryValue value{type, {}};
    for (char16_t unit : units) {
        value.data.push_back(static_cast<std::uint8_t>(unit));
        value.data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return value;
}

}  // namespace brenvale::testing
