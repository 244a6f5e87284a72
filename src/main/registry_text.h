// A registry value read as text, shared by the installed-version query and the web-view
// runtime test.
#pragma once

#include <optional>
#include <string>

#include "platform/registry.h"

namespace brenvale {

// REG_SZ, REG_EXPAND_SZ (not expanded) and REG_MULTI_SZ as UTF-8: UTF-16LE (an odd last byte
// ignored) with each unpaired surrogate replaced by U+FFFD, trailing NULs removed, and for
// REG_MULTI_SZ each remaining NUL turned into a line feed. Nothing for any other type.
[[nodiscard]] std::optional<std::string> registry_text(const RegistryValue& value);

}  // namespace brenvale
