// One entry's data, unpacked from where it lies in the archive through one 8 KiB buffer and
// checked as it goes: its declared size, then its CRC-32.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

#include "base/error.h"
#include "main/install/zip_archive.h"

struct inflate_state;

namespace brenvale {

inline constexpr std::size_t ENTRY_BUFFER_SIZE = 8 * 1024;

class EntryReader {
public:
    // Refuses what the reader cannot unpack: encrypted entries, methods other than stored and deflate.
    [[nodiscard]] static Result<std::unique_ptr<EntryReader>> open(const ArchiveEntry& entry);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The next piece of the data, in the reader's buffer until the next call; empty once the
    // data has ended with its declared size and CRC-32.
    [[nodiscard]] Result<std::span<const std::uint8_t>> next();

private:
    explicit EntryReader(const ArchiveEntry& entry);
    [[nodiscard]] Result<std::size_t> fill_from_stored();
    [[nodiscard]] Result<std::size_t> fill_from_deflate();
    [[nodiscard]] Result<void> check_end() const;

    ArchiveEntry entry_;
    std::span<const std::uint8_t> input_;  // what has not been handed to the inflater yet
    std::unique_ptr<inflate_state> inflater_;  // deflate only
    std::uint64_t produced_ = 0;
    std::uint32_t crc_ = 0;
    bool ended_ = false;
    std::array<std::uint8_t, ENTRY_BUFFER_SIZE> buffer_{};
};

}  // namespace brenvale
