// The yardstick for the engine's extraction: the least an extractor of a plain ZIP of deflated
// entries must do. The archive is read in place, each entry inflated raw by zlib through one
// 8 KiB buffer, its CRC-32 checked and the data written. No name checks, no ZIP64, no stored
// entries.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace bench {

// Writes every entry into `folder` (which must exist); false at the first failure.
[[nodiscard]] bool zlib_reference_extract(std::span<const std::uint8_t> archive, const std::string& folder);

}  // namespace bench
