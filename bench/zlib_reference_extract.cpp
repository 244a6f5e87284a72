// The yardstick for the engine's extraction: the least an extractor of a plain ZIP of deflated
// entries must do. The archive is mapped, each entry inflated raw through one 8 KiB buffer, its
// CRC-32 checked and the data written. No name checks, no ZIP64, no stored entries.
//   zlib_reference_extract ARCHIVE.zip FOLDER [--memory]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "peak_memory.h"

namespace {

std::uint32_t le(const std::uint8_t* at, int width) {
    std::uint32_t value = 0;
    for (int i = width; i-- > 0;) value = (value << 8) | at[i];
    return value;
}

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool extract_entry(const std::uint8_t* archive, const std::uint8_t* record, const std::string& folder) {
    const std::uint32_t crc = le(record + 16, 4);
    const std::uint32_t compressed_size = le(record + 20, 4);
    const std::uint32_t size = le(record + 24, 4);
    const std::uint32_t name_length = le(record + 28, 2);
    const std::uint8_t* local = archive + le(record + 42, 4);
    const std::uint8_t* data = local + 30 + le(local + 26, 2) + le(local + 28, 2);
    const std::string path = folder + "/" + std::string(reinterpret_cast<const char*>(record + 46), name_length);

    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
    if (fd < 0) return false;
    z_stream stream{};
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
        if (!write_all(fd, buffer, produced)) status = Z_ERRNO;
    }
    inflateEnd(&stream);
    const bool closed = ::close(fd) == 0;
    return status == Z_STREAM_END && closed && total == size && actual_crc == crc;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zlib_reference_extract ARCHIVE.zip FOLDER [--memory]\n");
        return 2;
    }
    const bool memory = argc > 3 && std::strcmp(argv[3], "--memory") == 0;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info{};
    if (fd < 0 || ::fstat(fd, &info) != 0 || info.st_size < 22) return 1;
    const auto size = static_cast<std::size_t>(info.st_size);
    auto* archive = static_cast<const std::uint8_t*>(::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0));
    if (archive == MAP_FAILED) return 1;
    std::optional<bench::PeakMemory> peak;
    if (memory) peak.emplace();

    const std::string folder = argv[2];
    ::mkdir(folder.c_str(), 0755);
    const std::uint8_t* end_record = archive + size - 22;  // no archive comment
    if (le(end_record, 4) != 0x06054b50) return 1;
    const std::uint32_t entries = le(end_record + 10, 2);
    const std::uint8_t* record = archive + le(end_record + 16, 4);
    for (std::uint32_t i = 0; i < entries; ++i) {
        if (le(record, 4) != 0x02014b50 || !extract_entry(archive, record, folder)) {
            std::fprintf(stderr, "entry %u failed\n", i);
            return 1;
        }
        record += 46 + le(record + 28, 2) + le(record + 30, 2) + le(record + 32, 2);
    }
    if (peak) peak->report("zlib reference");
    return 0;
}
