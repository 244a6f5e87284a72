/*
 * Parses a ZIP archive held in memory without copying it. The end record is found by scanning back
 * from the end, and a ZIP64 end record replaces saturated counts, sizes and offsets. Each
 * central-directory record is then read in turn, and its local header is located. Every offset and
 * length passes Fields::holds before it is read, the records must fill the directory exactly, and
 * no two entries' data regions may overlap. The entries hold views into the caller's bytes, and a
 * sorted list of their names answers lookups.
 */
#include "main/install/zip_archive.h"

#include <algorithm>
#include <optional>

namespace brenvale {
namespace {

constexpr std::uint32_t END_SIGNATURE = 0x06054b50;
constexpr std::uint32_t ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
constexpr std::uint32_t ZIP64_END_SIGNATURE = 0x06064b50;
constexpr std::uint32_t RECORD_SIGNATURE = 0x02014b50;
constexpr std::uint32_t LOCAL_SIGNATURE = 0x04034b50;
// Fixed parts of each structure, before any variable-length name, extra or comment.
constexpr std::size_t END_SIZE = 22;
constexpr std::size_t ZIP64_LOCATOR_SIZE = 20;
constexpr std::size_t ZIP64_END_SIZE = 56;
constexpr std::size_t RECORD_SIZE = 46;
constexpr std::size_t LOCAL_SIZE = 30;
// A comment length is a 16-bit field, so the end record lies at most this far before its latest
// possible position.
constexpr std::size_t MAX_COMMENT = 0xFFFF;
constexpr std::uint16_t ZIP64_EXTRA_ID = 0x0001;
// A classic field holding its type's maximum means that its real value lies in ZIP64 data.
constexpr std::uint16_t SATURATED_16 = 0xFFFF;
constexpr std::uint32_t SATURATED_32 = 0xFFFFFFFF;

Error multi_disk() { return unsupported_archive("Multi-disk zip archives not supported"); }

// Little-endian fields of a bounded slice; every read is checked against the slice's end.
class Fields {
public:
    explicit Fields(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    [[nodiscard]] bool holds(std::uint64_t offset, std::uint64_t length) const {
        // Checks the offset first, then the length against what remains, so nothing overflows;
        // e.g. with size 10, holds(8, 3) fails since 3 > 2, and holds(10, 0) passes.
        return offset <= bytes_.size() && length <= bytes_.size() - offset;
    }
    // Only for ranges that holds() has accepted.
    [[nodiscard]] std::uint64_t at(std::uint64_t offset, int width) const {
        std::uint64_t value = 0;
        // Bytes are read from the highest offset down, so the first byte ends up least
        // significant; e.g. bytes 01 02 at width 2 give 0x0201.
        for (int i = width; i-- > 0;) value = (value << 8) | bytes_[offset + static_cast<std::size_t>(i)];
        return value;
    }
    [[nodiscard]] std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t length) const {
        return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(length));
    }

private:
    std::span<const std::uint8_t> bytes_;
};

// Where the central directory lies and how many records it holds; it must end by `limit`.
struct Directory {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t entries = 0;
    // The position of the record after the directory; the directory must end at or before it.
    std::uint64_t limit = 0;
};

// The last end record whose comment runs exactly to the archive's end; failing that, as other
// readers do, the last one whose comment fits in the archive (bytes appended after it).
std::optional<std::size_t> find_end_record(const Fields& archive, std::size_t archive_size) {
    if (archive_size < END_SIZE) return std::nullopt;
    const std::size_t last = archive_size - END_SIZE;
    // Candidates run from the latest offset where a record fits back to MAX_COMMENT bytes before
    // it; e.g. a 100-byte archive scans offsets 78 down to 0.
    const std::size_t first = last > MAX_COMMENT ? last - MAX_COMMENT : 0;
    std::optional<std::size_t> fitting;
    // Counting down from last + 1 visits last first and stops after first without unsigned
    // wrap-around.
    for (std::size_t at = last + 1; at-- > first;) {
        if (archive.at(at, 4) != END_SIGNATURE) continue;
        // The comment length sits at +20; e.g. a record at 78 with length 0 ends at 100, exactly
        // the archive's end, and wins at once.
        const std::size_t comment_end = at + END_SIZE + archive.at(at + 20, 2);
        if (comment_end == archive_size) return at;
        // Only the first hit from the back, which is the last such record in the archive, is
        // remembered.
        if (comment_end < archive_size && !fitting) fitting = at;
    }
    return fitting;
}

// The ZIP64 end record replaces every field that the classic record could not hold; a field
// that the classic record does hold must agree with it.
Result<Directory> read_zip64_directory(const Fields& archive, std::size_t locator, const Directory& classic) {
    // The disk holding the ZIP64 record must be 0, and the total disk count at most 1.
    if (archive.at(locator + 4, 4) != 0 || archive.at(locator + 16, 4) > 1) return fail(multi_disk());
    const std::uint64_t record = archive.at(locator + 8, 8);
    // The ZIP64 record must lie wholly before its locator.
    if (!archive.holds(record, ZIP64_END_SIZE) || record + ZIP64_END_SIZE > locator ||
        archive.at(record, 4) != ZIP64_END_SIGNATURE) {
        return fail(invalid_archive("ZIP64 end record missing"));
    }
    const std::uint64_t record_size = archive.at(record + 4, 8);
    // The stored size excludes the 12 bytes of signature and size field, so it must be at least 44
    // and must not reach into the locator.
    if (record_size < ZIP64_END_SIZE - 12 || record_size > locator - record - 12) {
        return fail(invalid_archive("ZIP64 end record inconsistent"));
    }
    // Both disk numbers must be 0, and this disk's entry count must equal the total.
    if (archive.at(record + 16, 4) != 0 || archive.at(record + 20, 4) != 0 ||
        archive.at(record + 24, 8) != archive.at(record + 32, 8)) {
        return fail(multi_disk());
    }
    // The fields at +48, +40 and +32 are offset, size and total entries; the limit becomes the
    // ZIP64 record's own position.
    const Directory zip64{archive.at(record + 48, 8), archive.at(record + 40, 8), archive.at(record + 32, 8), record};
    // A classic field that is not saturated must equal its ZIP64 value; e.g. classic entries 3
    // against ZIP64 entries 4 fails.
    const bool agrees = (classic.entries == SATURATED_16 || classic.entries == zip64.entries) &&
                        (classic.size == SATURATED_32 || classic.size == zip64.size) &&
                        (classic.offset == SATURATED_32 || classic.offset == zip64.offset);
    if (!agrees) return fail(invalid_archive("ZIP64 end record inconsistent"));
    return zip64;
}

Result<Directory> find_directory(const Fields& archive, std::size_t archive_size) {
    const auto end = find_end_record(archive, archive_size);
    if (!end) return fail(invalid_archive("Not a zip archive"));
    // Offset at +16, size at +12, total entries at +10; the limit is the end record itself.
    const Directory classic{archive.at(*end + 16, 4), archive.at(*end + 12, 4), archive.at(*end + 10, 2), *end};
    // A saturated field means "see the ZIP64 record" only where a ZIP64 locator stands.
    const bool has_locator = *end >= ZIP64_LOCATOR_SIZE &&
                             archive.at(*end - ZIP64_LOCATOR_SIZE, 4) == ZIP64_LOCATOR_SIGNATURE;
    // Both disk numbers must be 0, and the entries on this disk must equal the total.
    const bool single_disk = archive.at(*end + 4, 2) == 0 && archive.at(*end + 6, 2) == 0 &&
                             archive.at(*end + 8, 2) == classic.entries;
    if (!has_locator) {
        if (!single_disk) return fail(multi_disk());
        return classic;
    }
    // With a locator, the disk checks are made on the ZIP64 locator and record instead.
    const auto zip64 = read_zip64_directory(archive, *end - ZIP64_LOCATOR_SIZE, classic);
    if (!zip64) return fail(zip64.error());
    return zip64;
}

// Replaces each saturated field of a record by its value in the ZIP64 extra field, which holds
// exactly those, in this order. Every extra field must lie within the extra block.
Result<void> apply_zip64_extra(const Fields& extra, std::uint64_t& size, std::uint64_t& compressed_size,
                               std::uint64_t& local_offset, std::uint64_t& disk) {
    std::uint64_t at = 0;
    std::optional<std::uint64_t> zip64_at;
    std::uint64_t zip64_length = 0;
    // The walk stops only at the block's exact end; 1 to 3 trailing bytes cannot form a header and
    // are refused.
    while (extra.holds(at, 1)) {
        if (!extra.holds(at, 4)) return fail(invalid_archive("Invalid extra field"));
        const std::uint64_t id = extra.at(at, 2);
        const std::uint64_t length = extra.at(at + 2, 2);
        if (!extra.holds(at + 4, length)) return fail(invalid_archive("Invalid extra field"));
        // Only the first ZIP64 field is used; later ones are still bounds-checked but ignored.
        if (id == ZIP64_EXTRA_ID && !zip64_at) {
            zip64_at = at + 4;
            zip64_length = length;
        }
        at += 4 + length;
    }
    std::uint64_t next = 0;
    // Reads the next value only for a saturated field, so the ZIP64 field lists just those values,
    // packed; e.g. with only local_offset saturated, its 8 bytes come first.
    const auto take = [&](std::uint64_t& field, std::uint64_t saturated, int width) -> bool {
        if (field != saturated) return true;
        if (!zip64_at || next + static_cast<std::uint64_t>(width) > zip64_length) return false;
        field = extra.at(*zip64_at + next, width);
        next += static_cast<std::uint64_t>(width);
        return true;
    };
    // Size, compressed size, local offset, then disk is the fixed order of ZIP64 extra data; the
    // disk number takes 4 bytes there.
    if (!take(size, SATURATED_32, 8) || !take(compressed_size, SATURATED_32, 8) ||
        !take(local_offset, SATURATED_32, 8) || !take(disk, SATURATED_16, 4)) {
        return fail(invalid_archive("ZIP64 extra field missing"));
    }
    return {};
}

struct Record {
    ArchiveEntry entry;
    std::uint64_t compressed_size = 0;
    std::uint64_t local_offset = 0;
    std::uint64_t length = 0;  // of the record itself
};

Result<Record> read_record(const Fields& directory, std::uint64_t at) {
    // The offset is relative to the directory slice, so every record is bounded by the directory's
    // own size.
    if (!directory.holds(at, RECORD_SIZE) || directory.at(at, 4) != RECORD_SIGNATURE) {
        return fail(invalid_archive("Central directory entry missing"));
    }
    const std::uint64_t name_length = directory.at(at + 28, 2);
    const std::uint64_t extra_length = directory.at(at + 30, 2);
    const std::uint64_t comment_length = directory.at(at + 32, 2);
    // The name, extra and comment follow the fixed part and must all end inside the directory.
    if (!directory.holds(at + RECORD_SIZE, name_length + extra_length + comment_length)) {
        return fail(invalid_archive("Central directory entry runs past the directory"));
    }
    const auto name = directory.slice(at + RECORD_SIZE, name_length);
    Record record;
    // The name is a view into the archive bytes, not a copy.
    record.entry.name = std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
    record.entry.host = static_cast<std::uint8_t>(directory.at(at + 5, 1));
    record.entry.flags = static_cast<std::uint16_t>(directory.at(at + 8, 2));
    record.entry.method = static_cast<std::uint16_t>(directory.at(at + 10, 2));
    record.entry.crc32 = static_cast<std::uint32_t>(directory.at(at + 16, 4));
    // Unpacked size at +24, compressed size at +20, local header offset at +42; each may be
    // saturated and replaced below.
    record.entry.size = directory.at(at + 24, 4);
    record.entry.external_attributes = static_cast<std::uint32_t>(directory.at(at + 38, 4));
    record.compressed_size = directory.at(at + 20, 4);
    record.local_offset = directory.at(at + 42, 4);
    std::uint64_t disk = directory.at(at + 34, 2);
    const Fields extra(directory.slice(at + RECORD_SIZE + name_length, extra_length));
    if (auto applied = apply_zip64_extra(extra, record.entry.size, record.compressed_size, record.local_offset, disk);
        !applied) {
        return fail(applied.error());
    }
    // An entry that starts on any disk but 0 makes the archive multi-disk.
    if (disk != 0) return fail(multi_disk());
    // The caller adds this to reach the next record.
    record.length = RECORD_SIZE + name_length + extra_length + comment_length;
    return record;
}

// The span of archive bytes that an entry owns: its local header and its data.
struct Region {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// Finds the entry's data through its local header; both must lie before the central directory.
Result<Region> locate_data(const Fields& archive, std::uint64_t directory_offset, Record& record) {
    const std::uint64_t at = record.local_offset;
    // The fixed local header must lie before the central directory, not merely inside the archive.
    if (!archive.holds(at, LOCAL_SIZE) || at + LOCAL_SIZE > directory_offset) {
        return fail(invalid_archive("Local file header outside the archive"));
    }
    if (archive.at(at, 4) != LOCAL_SIGNATURE) return fail(invalid_archive("Local file header missing"));
    // The local header's own name and extra lengths, at +26 and +28, can differ from the
    // directory's; the data starts after them.
    const std::uint64_t data = at + LOCAL_SIZE + archive.at(at + 26, 2) + archive.at(at + 28, 2);
    // The data start is checked first, then the compressed size against the room left before the
    // directory, so the sum cannot overflow.
    if (data > directory_offset || record.compressed_size > directory_offset - data) {
        return fail(invalid_archive("Entry data outside the archive"));
    }
    // The compressed size comes from the central directory, not from the local header.
    record.entry.compressed = archive.slice(data, record.compressed_size);
    // The region spans both header and data, so another entry pointing into either counts as an
    // overlap.
    return Region{at, data + record.compressed_size};
}

// Data shared between entries would let a small archive unpack without end.
bool regions_overlap(std::vector<Region> regions) {
    // After sorting by start, any overlap shows between neighbours; e.g. {0,50} and {40,90}
    // overlap since 40 < 50, while {0,50} and {50,90} only touch and pass.
    std::sort(regions.begin(), regions.end(), [](const Region& a, const Region& b) { return a.start < b.start; });
    for (std::size_t i = 1; i < regions.size(); ++i) {
        if (regions[i].start < regions[i - 1].end) return true;
    }
    return false;
}

}  // namespace

Error invalid_archive(std::string_view reason) { return Error::reason("invalid Zip archive: " + std::string(reason)); }
Error unsupported_archive(std::string_view reason) {
    return Error::reason("unsupported Zip archive: " + std::string(reason));
}

Error io_failure(const Error& error) { return error.with_prefix("i/o error: "); }

Result<ZipArchive> ZipArchive::open(std::span<const std::uint8_t> bytes) {
    const Fields archive(bytes);
    const auto directory = find_directory(archive, bytes.size());
    if (!directory) return fail(directory.error());
    // The directory must end by its limit; the offset is checked first, so the subtraction cannot
    // wrap.
    if (directory->offset > directory->limit || directory->size > directory->limit - directory->offset) {
        return fail(invalid_archive("Central directory outside the archive"));
    }
    // Each record takes at least 46 bytes, so a larger count is refused before memory is reserved;
    // e.g. a 92-byte directory allows at most 2 entries.
    if (directory->entries > directory->size / RECORD_SIZE) {
        return fail(invalid_archive("Entry count does not fit the central directory"));
    }
    const Fields records(archive.slice(directory->offset, directory->size));

    ZipArchive result;
    result.entries_.reserve(static_cast<std::size_t>(directory->entries));
    std::vector<Region> regions;
    regions.reserve(static_cast<std::size_t>(directory->entries));
    std::uint64_t at = 0;
    // Records are read back to back from offset 0 of the directory slice.
    for (std::uint64_t i = 0; i < directory->entries; ++i) {
        auto record = read_record(records, at);
        if (!record) return fail(record.error());
        const auto region = locate_data(archive, directory->offset, *record);
        if (!region) return fail(region.error());
        regions.push_back(*region);
        result.entries_.push_back(record->entry);
        at += record->length;
    }
    // The records must fill the directory exactly; bytes left over mean the count is wrong.
    if (at != directory->size) return fail(invalid_archive("Entry count does not match the central directory"));
    if (regions_overlap(std::move(regions))) return fail(invalid_archive("Entries overlap"));

    // Names are collected only after every check passes; sorting the views lets contains use a
    // binary search, with duplicates kept.
    for (const auto& entry : result.entries_) result.sorted_names_.push_back(entry.name);
    std::sort(result.sorted_names_.begin(), result.sorted_names_.end());
    return result;
}

bool ZipArchive::contains(std::string_view name) const {
    // Compares bytes exactly, so case and separators must match the stored name.
    return std::binary_search(sorted_names_.begin(), sorted_names_.end(), name);
}

}  // namespace brenvale
