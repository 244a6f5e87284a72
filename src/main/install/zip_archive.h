// The ZIP archive's structure, read where the bytes lie: the end record (ZIP64 included), the
// central directory and each entry's local header. Every bound, count and size is checked when
// the archive is opened, so that an entry's data is a plain slice of the archive afterwards.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brenvale {

// The reader's three kinds of error text: the archive is malformed, uses what the reader does
// not support, or reading or writing failed (damaged data included).
[[nodiscard]] Error invalid_archive(std::string_view reason);
[[nodiscard]] Error unsupported_archive(std::string_view reason);
[[nodiscard]] Error io_failure(const Error& error);

inline constexpr std::uint16_t METHOD_STORED = 0;
inline constexpr std::uint16_t METHOD_DEFLATE = 8;
inline constexpr std::uint8_t HOST_UNIX = 3;

struct ArchiveEntry {
    std::string_view name;  // the bytes as stored, a NUL included
    std::uint8_t host = 0;  // the system that made the entry (upper byte of "version made by")
    std::uint16_t flags = 0;
    std::uint16_t method = 0;
    std::uint32_t crc32 = 0;
    std::uint64_t size = 0;  // unpacked
    std::uint32_t external_attributes = 0;
    std::span<const std::uint8_t> compressed;  // the entry's data, found through its local header
};

class ZipArchive {
public:
    // Checks the whole structure; the archive's bytes must outlive the result.
    [[nodiscard]] static Result<ZipArchive> open(std::span<const std::uint8_t> bytes);

    // In central-directory order.
    [[nodiscard]] const std::vector<ArchiveEntry>& entries() const { return entries_; }
    // Whether an entry's stored name is exactly `name`.
    [[nodiscard]] bool contains(std::string_view name) const;

private:
    std::vector<ArchiveEntry> entries_;
    std::vector<std::string_view> sorted_names_;
};

}  // namespace brenvale
