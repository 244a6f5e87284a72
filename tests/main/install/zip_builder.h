// Builds ZIP archives byte by byte for the tests, including the broken and hostile ones that no
// archiver would write: any name bytes, any host and attributes, a wrong CRC or raw data.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace brenvale::testing {

struct ZipEntry {
    std::string name;
    std::string data;
    bool deflate = true;
    std::uint8_t host = 0;  // 0 MS-DOS, 3 Unix
    std::uint32_t external_attributes = 0;
    std::optional<std::uint32_t> stored_crc{};  // instead of the data's own
    std::optional<std::string> compressed{};     // instead of compressing `data`
    std::optional<std::uint16_t> method{};      // instead of 8 or 0
    std::uint16_t flags = 0;
    bool zip64 = false;  // sizes and offset saturated in the record, given in a ZIP64 extra field
    std::optional<std::size_t> same_data_as{};  // no data of its own: the record names that entry's
    std::size_t shared_offset = 0;  // with same_data_as: a local header this far into that entry's
};

struct ZipOptions {
    bool zip64_end = false;  // a ZIP64 end record and locator, the classic record saturated
    std::string comment{};
};

inline constexpr std::uint32_t UNIX_LINK_ATTRIBUTES = 0120777u << 16;

namespace detail {

inline void put(std::vector<std::uint8_t>& out, std::uint64_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

inline std::string raw_deflate(const std::string& data) {
    z_stream stream{};
    deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

}  // namespace detail

inline std::vector<std::uint8_t> build_zip(const std::vector<ZipEntry>& entries, const ZipOptions& options = {}) {
    using detail::put;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> directory;
    std::vector<std::uint64_t> offsets;
    for (const auto& entry : entries) {
        const std::uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
        const std::string body = entry.compressed.value_or(entry.deflate ? detail::raw_deflate(entry.data) : entry.data);
        const std::uint32_t crc = entry.stored_crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        const std::uint64_t offset =
            entry.same_data_as ? offsets.at(*entry.same_data_as) + entry.shared_offset : out.size();
        offsets.push_back(offset);
        auto common = [&](std::vector<std::uint8_t>& record, bool saturate, std::size_t extra_length) {
            put(record, 20, 2);  // version needed
            put(record, entry.flags, 2);
            put(record, method, 2);
            put(record, 0x5821, 2);  // time 11:01:02
            put(record, 0x5821, 2);  // date 2024-01-01
            put(record, crc, 4);
            put(record, saturate ? 0xFFFFFFFF : body.size(), 4);
            put(record, saturate ? 0xFFFFFFFF : entry.data.size(), 4);
            put(record, entry.name.size(), 2);
            put(record, extra_length, 2);
        };
        if (!entry.same_data_as) {
            put(out, 0x04034b50, 4);
            common(out, false, 0);
            out.insert(out.end(), entry.name.begin(), entry.name.end());
            out.insert(out.end(), body.begin(), body.end());
        }

        put(directory, 0x02014b50, 4);
        put(directory, (std::uint32_t{entry.host} << 8) | 20, 2);  // version made by
        common(directory, entry.zip64, entry.zip64 ? 28 : 0);
        put(directory, 0, 2);  // comment length
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, entry.external_attributes, 4);
        put(directory, entry.zip64 ? 0xFFFFFFFF : offset, 4);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
        if (entry.zip64) {
            put(directory, 0x0001, 2);
            put(directory, 24, 2);
            put(directory, entry.data.size(), 8);
            put(directory, body.size(), 8);
            put(directory, offset, 8);
        }
    }
    const std::uint64_t directory_offset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    if (options.zip64_end) {
        const std::uint64_t record = out.size();
        put(out, 0x06064b50, 4);
        put(out, 44, 8);                   // size of the rest of the record
        put(out, (3u << 8) | 45, 2);       // version made by
        put(out, 45, 2);                   // version needed
        put(out, 0, 4);                    // this disk
        put(out, 0, 4);                    // disk of the directory
        put(out, entries.size(), 8);       // entries on this disk
        put(out, entries.size(), 8);       // entries in all
        put(out, directory.size(), 8);
        put(out, directory_offset, 8);
        put(out, 0x07064b50, 4);  // locator
        put(out, 0, 4);
        put(out, record, 8);
        put(out, 1, 4);  // disks in all
    }
    const bool saturate = options.zip64_end;
    put(out, 0x06054b50, 4);
    put(out, saturate ? 0xFFFFFFFF : 0, 4);  // disks (saturated as ZIP64 writers do)
    put(out, saturate ? 0xFFFF : entries.size(), 2);
    put(out, saturate ? 0xFFFF : entries.size(), 2);
    put(out, saturate ? 0xFFFFFFFF : directory.size(), 4);
    put(out, saturate ? 0xFFFFFFFF : directory_offset, 4);
    put(out, options.comment.size(), 2);
    out.insert(out.end(), options.comment.begin(), options.comment.end());
    return out;
}

}  // namespace brenvale::testing
