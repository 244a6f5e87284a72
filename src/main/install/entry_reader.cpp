#include "main/install/entry_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>

namespace brenvale {
namespace {

constexpr std::uint16_t FLAG_ENCRYPTED = 0x0001;
// The inflater takes its input length as 32 bits: a larger entry is handed over in slices of
// the archive, never copied.
constexpr std::size_t MAX_INPUT_SLICE = std::size_t{1} << 30;

// Data that ends early or runs past its declared size is damaged, like an undecodable stream.
Error corrupt_data() { return io_failure(Error::reason("corrupt deflate stream")); }
Error checksum_mismatch() { return io_failure(Error::reason("Invalid checksum")); }

}  // namespace

EntryReader::EntryReader(const ArchiveEntry& entry) : entry_(entry), input_(entry.compressed) {}
EntryReader::~EntryReader() = default;

Result<std::unique_ptr<EntryReader>> EntryReader::open(const ArchiveEntry& entry) {
    if ((entry.flags & FLAG_ENCRYPTED) != 0) return fail(unsupported_archive("Encryption method not supported"));
    if (entry.method != METHOD_STORED && entry.method != METHOD_DEFLATE) {
        return fail(unsupported_archive("Compression method not supported"));
    }
    std::unique_ptr<EntryReader> reader(new EntryReader(entry));
    if (entry.method == METHOD_DEFLATE) {
        reader->inflater_ = std::make_unique<inflate_state>();
        isal_inflate_init(reader->inflater_.get());
        reader->inflater_->crc_flag = ISAL_GZIP_NO_HDR;  // raw deflate, with the CRC-32 that ZIP stores
    }
    return reader;
}

Result<std::span<const std::uint8_t>> EntryReader::next() {
    if (ended_) return std::span<const std::uint8_t>();
    const auto filled = inflater_ ? fill_from_deflate() : fill_from_stored();
    if (!filled) return fail(filled.error());
    if (*filled == 0) {
        ended_ = true;
        if (auto checked = check_end(); !checked) return fail(checked.error());
        return std::span<const std::uint8_t>();
    }
    produced_ += *filled;
    if (produced_ > entry_.size) return fail(corrupt_data());
    return std::span<const std::uint8_t>(buffer_.data(), *filled);
}

Result<std::size_t> EntryReader::fill_from_stored() {
    const std::size_t length = std::min(buffer_.size(), input_.size());
    std::memcpy(buffer_.data(), input_.data(), length);
    crc_ = crc32_gzip_refl(crc_, buffer_.data(), length);
    input_ = input_.subspan(length);
    return length;
}

Result<std::size_t> EntryReader::fill_from_deflate() {
    inflate_state& state = *inflater_;
    state.next_out = buffer_.data();
    state.avail_out = static_cast<std::uint32_t>(buffer_.size());
    for (;;) {
        if (state.block_state == ISAL_BLOCK_FINISH) return 0;
        if (state.avail_in == 0 && !input_.empty()) {
            const std::size_t slice = std::min(input_.size(), MAX_INPUT_SLICE);
            // The inflater only reads its input; the archive's block stays read-only.
            state.next_in = const_cast<std::uint8_t*>(input_.data());
            state.avail_in = static_cast<std::uint32_t>(slice);
            input_ = input_.subspan(slice);
        }
        const std::uint32_t input_before = state.avail_in;
        const int status = isal_inflate(&state);
        if (status < 0 || status == ISAL_NEED_DICT) return fail(corrupt_data());
        const std::size_t produced = buffer_.size() - state.avail_out;
        if (produced > 0) return produced;
        // Nothing came out and nothing more went in: the stream ended before its last block.
        if (state.block_state != ISAL_BLOCK_FINISH && state.avail_in == input_before) return fail(corrupt_data());
    }
}

Result<void> EntryReader::check_end() const {
    if (produced_ != entry_.size) return fail(corrupt_data());
    const std::uint32_t crc = inflater_ ? inflater_->crc : crc_;
    if (crc != entry_.crc32) return fail(checksum_mismatch());
    return {};
}

}  // namespace brenvale
