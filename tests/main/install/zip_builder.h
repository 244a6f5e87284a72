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

inline std::vector<std::uint8_t> build_zip(const std::vector<ZipEntry>& entries) {
    using detail::put;
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> directory;
    for (const auto& entry : entries) {
        const std::uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
        const std::string body = entry.compressed.value_or(entry.deflate ? detail::raw_deflate(entry.data) : entry.data);
        const std::uint32_t crc = entry.stored_crc.value_or(static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()), static_cast<uInt>(entry.data.size()))));
        const std::uint64_t offset = out.size();
        auto common = [&](std::vector<std::uint8_t>& record) {
            put(record, 20, 2);  // version needed
            put(record, 0, 2);   // flags
            put(record, method, 2);
            put(record, 0x5821, 2);  // time 11:01:02
            put(record, 0x5821, 2);  // date 2024-01-01
            put(record, crc, 4);
            put(record, body.size(), 4);
            put(record, entry.data.size(), 4);
            put(record, entry.name.size(), 2);
            put(record, 0, 2);  // extra field length
        };
        put(out, 0x04034b50, 4);
        common(out);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
        out.insert(out.end(), body.begin(), body.end());

        put(directory, 0x02014b50, 4);
        put(directory, (std::uint32_t{entry.host} << 8) | 20, 2);  // version made by
        common(directory);
        put(directory, 0, 2);  // comment length
        put(directory, 0, 2);  // disk
        put(directory, 0, 2);  // internal attributes
        put(directory, entry.external_attributes, 4);
        put(directory, offset, 4);
        directory.insert(directory.end(), entry.name.begin(), entry.name.end());
    }
    const std::uint64_t directory_offset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    put(out, 0x06054b50, 4);
    put(out, 0, 4);  // disks
    put(out, entries.size(), 2);
    put(out, entries.size(), 2);
    put(out, directory.size(), 4);
    put(out, directory_offset, 4);
    put(out, 0, 2);  // comment length
    return out;
}

}  // namespace brenvale::testing
