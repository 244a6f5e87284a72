/*
 * Walks a ZIP archive's central directory from its end record and inflates each entry's raw
 * deflate data into a new file under the folder. zlib_reference_extract finds the records and
 * steps over them. extract_entry reads one record's sizes, CRC and local-header offset, then
 * streams the entry through zlib, a fixed buffer and an OutputFile.
 */
#include "zlib_reference.h"

#include <zlib.h>

#include <cstdio>

#include "mapped_file.h"

namespace bench {
namespace {

// Builds a little-endian value of `width` bytes, starting from the last byte: bytes 34 12 with
// width 2 give 0x1234.
std::uint32_t le(const std::uint8_t* at, int width) {
    std::uint32_t value = 0;
    for (int i = width; i-- > 0;) value = (value << 8) | at[i];
    return value;
}

bool extract_entry(const std::uint8_t* archive, const std::uint8_t* record, const std::string& folder) {
    const std::uint32_t crc = le(record + 16, 4);
    const std::uint32_t compressed_size = le(record + 20, 4);
    const std::uint32_t size = le(record + 24, 4);
    const std::uint32_t name_length = le(record + 28, 2);
    const std::uint8_t* local = archive + le(record + 42, 4);
    // The data follows the local header's 30 fixed bytes plus that header's own name and extra
    // lengths, which can differ from the central record's.
    const std::uint8_t* data = local + 30 + le(local + 26, 2) + le(local + 28, 2);
    const std::string path = folder + "/" + std::string(reinterpret_cast<const char*>(record + 46), name_length);

    OutputFile file(path);
    if (!file.valid()) return false;
    z_stream stream{};
    // Negative window bits make zlib read raw deflate data with no zlib header.
    inflateInit2(&stream, -MAX_WBITS);
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = compressed_size;
    std::uint8_t buffer[8192];
    uLong actual_crc = crc32(0, nullptr, 0);
    std::uint64_t total = 0;
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = buffer;
        stream.avail_out = sizeof(buffer);
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) break;
        const std::size_t produced = sizeof(buffer) - stream.avail_out;
        actual_crc = crc32(actual_crc, buffer, static_cast<uInt>(produced));
        total += produced;
        if (!file.write(buffer, produced)) status = Z_ERRNO;
    }
    inflateEnd(&stream);
    const bool closed = file.close();
    // Success needs the deflate stream to have ended, the close to succeed, and the byte count and
    // CRC to match the central record. A failed write has already set status to Z_ERRNO.
    return status == Z_STREAM_END && closed && total == size && actual_crc == crc;
}

}  // namespace

bool zlib_reference_extract(std::span<const std::uint8_t> archive, const std::string& folder) {
    if (archive.size() < 22) return false;
    const std::uint8_t* end_record = archive.data() + archive.size() - 22;  // no archive comment
    if (le(end_record, 4) != 0x06054b50) return false;
    const std::uint32_t entries = le(end_record + 10, 2);
    const std::uint8_t* record = archive.data() + le(end_record + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (le(record, 4) != 0x02014b50 || !extract_entry(archive.data(), record, folder)) {
            std::fprintf(stderr, "entry %u failed\n", i);
            return false;
        }
        // The next record starts after the 46 fixed bytes, the record's name, its extra field and
        // its comment.
        record += 46 + le(record + 28, 2) + le(record + 30, 2) + le(record + 32, 2);
    }
    return true;
}

}  // namespace bench
