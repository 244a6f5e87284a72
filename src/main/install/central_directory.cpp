/*
 * Lists the raw names in a ZIP archive's central directory. find_end_record scans backward for the
 * end record. find_directory reads the directory's offset and record count from that record, or
 * from the ZIP64 record when either field is saturated. raw_entry_names then walks the records,
 * checking each bound before reading. The names are views into `archive`, so the archive's bytes
 * must outlive them.
 */
#include "main/install/central_directory.h"

namespace brenvale {
namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t RECORD_SIGNATURE = 0x02014b50;
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t RECORD_SIZE = 46;
// The end record's trailing comment is at most this long, so the record starts no further than
// this before its last possible place.
constexpr std::size_t MAX_COMMENT = 0xFFFF;

// Little-endian fields, read only where the caller has checked the bounds.
std::uint64_t read_le(std::span<const std::uint8_t> bytes, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    // Counts down from the highest byte, so bytes 01 02 read at width 2 give 0x0201.
    for (std::size_t i = width; i-- > 0;) value = (value << 8) | bytes[offset + i];
    return value;
}

std::optional<std::size_t> find_end_record(std::span<const std::uint8_t> archive) {
    if (archive.size() < END_SIZE) return std::nullopt;
    const std::size_t last = archive.size() - END_SIZE;
    const std::size_t first = last > MAX_COMMENT ? last - MAX_COMMENT : 0;
    // Scans from the latest possible start down to `first` inclusive; a 22-byte archive checks
    // offset 0 only.
    for (std::size_t at = last + 1; at-- > first;) {
        if (read_le(archive, at, 4) == END_SIGNATURE) return at;
    }
    return std::nullopt;
}

struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t entries = 0;
};

std::optional<Directory> find_directory(std::span<const std::uint8_t> archive) {
    const auto end = find_end_record(archive);
    if (!end) return std::nullopt;
    Directory directory{read_le(archive, *end + 16, 4), read_le(archive, *end + 10, 2)};
    if (directory.offset != 0xFFFFFFFF && directory.entries != 0xFFFF) return directory;
    // Too large for the classic record: the ZIP64 record that its locator names holds the counts.
    if (*end < ZIP64_LOCATOR_SIZE) return std::nullopt;
    // The ZIP64 locator sits directly before the end record.
    const std::size_t locator = *end - ZIP64_LOCATOR_SIZE;
    if (read_le(archive, locator, 4) != ZIP64_LOCATOR_SIGNATURE) return std::nullopt;
    const std::uint64_t zip64_end = read_le(archive, locator + 8, 8);
    // Compares by subtraction, so a huge offset cannot overflow the bound.
    if (zip64_end > archive.size() || archive.size() - zip64_end < ZIP64_END_SIZE) return std::nullopt;
    if (read_le(archive, zip64_end, 4) != ZIP64_END_SIGNATURE) return std::nullopt;
    return Directory{read_le(archive, zip64_end + 48, 8), read_le(archive, zip64_end + 32, 8)};
}

}  // namespace

std::optional<std::vector<std::string_view>> raw_entry_names(std::span<const std::uint8_t> archive) {
    const auto directory = find_directory(archive);
    if (!directory || directory->offset > archive.size()) return std::nullopt;
    std::vector<std::string_view> names;
    std::size_t at = directory->offset;
    for (std::uint64_t i = 0; i < directory->entries; ++i) {
        // Also safe from overflow: `at` only ever grows by lengths already checked against the
        // archive's size.
        if (archive.size() - at < RECORD_SIZE || read_le(archive, at, 4) != RECORD_SIGNATURE) return std::nullopt;
        const std::size_t name_length = read_le(archive, at + 28, 2);
        // The name, extra-field and comment lengths; the record's body holds these three in that
        // order.
        const std::size_t rest = name_length + read_le(archive, at + 30, 2) + read_le(archive, at + 32, 2);
        if (archive.size() - at - RECORD_SIZE < rest) return std::nullopt;
        names.emplace_back(reinterpret_cast<const char*>(archive.data() + at + RECORD_SIZE), name_length);
        at += RECORD_SIZE + rest;
    }
    return names;
}

}  // namespace brenvale
