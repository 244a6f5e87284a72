// The entries' names exactly as the central directory stores them. The ZIP library hands names
// back as C strings, which would hide a NUL byte inside one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace brenvale {

// The raw name of each central-directory record, in order; nothing when the directory cannot
// be found or runs past the archive's end.
[[nodiscard]] std::optional<std::vector<std::string_view>> raw_entry_names(std::span<const std::uint8_t> archive);

}  // namespace brenvale
