#include "main/install/extract.h"

#include <zip.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/text.h"
#include "main/install/central_directory.h"
#include "main/install/entry_path.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t BUFFER_SIZE = 8 * 1024;
constexpr std::uint8_t UNIX_HOST = ZIP_OPSYS_UNIX;
constexpr std::uint32_t UNIX_FILE_TYPE = 0170000;
constexpr std::uint32_t UNIX_SYMBOLIC_LINK = 0120000;
// The longest path Windows accepts; a longer link target can only be an attack on memory.
constexpr std::size_t MAX_LINK_TARGET = 32767;

using Buffer = std::array<std::uint8_t, BUFFER_SIZE>;

Error invalid_archive(std::string_view reason) { return Error::reason("invalid Zip archive: " + std::string(reason)); }
Error io_failure(const Error& error) { return error.with_prefix("i/o error: "); }
Error io_failure(std::string_view reason) { return io_failure(Error::reason(std::string(reason))); }
Error corrupt_data() { return io_failure("corrupt deflate stream"); }

Error reader_error(zip_error_t* error) {
    const std::string reason = zip_error_strerror(error);
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_CRC:
        return io_failure("Invalid checksum");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
        return corrupt_data();
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_OPNOTSUPP:
        return Error::reason("unsupported Zip archive: " + reason);
    case ZIP_ER_MEMORY:
        return io_failure(reason);
    default:
        return invalid_archive(reason);
    }
}

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;

struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};
using EntryStream = std::unique_ptr<zip_file_t, EntryCloser>;

// The archive over the caller's bytes: the source does not own them and copies nothing.
Result<Archive> open_in_place(std::span<const std::uint8_t> bytes) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (archive == nullptr) {
        if (source != nullptr) zip_source_free(source);
        const Error failure = reader_error(&error);
        zip_error_fini(&error);
        return fail(failure);
    }
    zip_error_fini(&error);
    return Archive(archive);
}

enum class EntryKind { file, directory, symbolic_link };

EntryKind kind_of(zip_t* archive, zip_uint64_t index, std::string_view name) {
    zip_uint8_t host = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &host, &attributes) == 0 && attributes != 0 &&
        host == UNIX_HOST && ((attributes >> 16) & UNIX_FILE_TYPE) == UNIX_SYMBOLIC_LINK) {
        return EntryKind::symbolic_link;
    }
    return is_directory_name(name) ? EntryKind::directory : EntryKind::file;
}

// Hands the entry's data to `sink` chunk by chunk. The library compares the CRC-32 when the
// data ends; damaged data can run past the declared size, which is damage too.
template <class Sink>
Result<void> stream_entry(zip_file_t* entry, std::uint64_t declared_size, Buffer& buffer, Sink&& sink) {
    std::uint64_t total = 0;
    for (;;) {
        const zip_int64_t read = zip_fread(entry, buffer.data(), buffer.size());
        if (read < 0) return fail(reader_error(zip_file_get_error(entry)));
        if (read == 0) break;
        total += static_cast<std::uint64_t>(read);
        if (total > declared_size) return fail(corrupt_data());
        if (auto taken = sink(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(read)));
            !taken) {
            return taken;
        }
    }
    if (total != declared_size) return fail(corrupt_data());
    return {};
}

// A link standing on an entry's path is never written through; the text says what kind it is.
Error link_in_the_way(FileSystem& files, const fs::path& link) {
    const auto target = files.read_link(link);
    if (!target) return io_failure(target.error());
    if (!resolve_below(path_text(*target))) return invalid_archive("Invalid symlink target path");
    return invalid_archive("Invalid base path");
}

// The entry's path below `root`, creating the folders before its last part.
Result<fs::path> walk_to_entry(FileSystem& files, const fs::path& root, const std::vector<std::string>& parts) {
    fs::path current = root;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        current /= path_from_utf8(parts[i]);
        const auto kind = files.entry_kind(current);
        if (!kind) return fail(io_failure(kind.error()));
        if (*kind == brenvale::EntryKind::link) return fail(link_in_the_way(files, current));
        if (*kind == brenvale::EntryKind::none && i + 1 < parts.size()) {
            if (auto made = files.create_directories(current); !made) return fail(io_failure(made.error()));
        }
    }
    return current;
}

Result<void> write_file(FileSystem& files, const fs::path& path, zip_file_t* entry, std::uint64_t size,
                        Buffer& buffer) {
    auto file = files.create_file(path);
    if (!file) return fail(io_failure(file.error()));
    auto copied = stream_entry(entry, size, buffer, [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        if (auto written = (*file)->write(chunk); !written) return fail(io_failure(written.error()));
        return {};
    });
    if (!copied) return copied;
    if (auto closed = (*file)->close(); !closed) return fail(io_failure(closed.error()));
    return {};
}

Result<std::string> read_link_target(zip_file_t* entry, std::uint64_t size, Buffer& buffer) {
    if (size > MAX_LINK_TARGET) return fail(invalid_archive("Invalid symlink target path"));
    std::string target;
    auto read = stream_entry(entry, size, buffer, [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        target.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
    });
    if (!read) return fail(read.error());
    if (sanitize_utf8(target) != target) return fail(invalid_archive("Invalid UTF-8 as symlink target"));
    return target;
}

struct Entry {
    zip_uint64_t index = 0;
    std::string name;
    std::vector<std::string> parts;
    std::uint64_t size = 0;
};

// Links may only point at something inside the folder, seen from the link's own place.
Result<void> create_link(zip_t* archive, FileSystem& files, const Entry& entry, const fs::path& path,
                         zip_file_t* stream, Buffer& buffer) {
    const auto target = read_link_target(stream, entry.size, buffer);
    if (!target) return fail(target.error());
    const std::vector<std::string> link_folder(entry.parts.begin(), entry.parts.end() - (entry.parts.empty() ? 0 : 1));
    if (target->find('\0') != std::string::npos || !resolve_below(*target, link_folder)) {
        return fail(invalid_archive("Invalid symlink target path"));
    }
    const fs::path target_path = path_from_utf8(*target);
    const bool names_folder_entry = is_directory_name(*target) && zip_name_locate(archive, target->c_str(), 0) >= 0;
    const auto target_metadata = files.metadata(target_path);
    const bool to_directory = names_folder_entry || (target_metadata && target_metadata->is_directory);
    if (auto made = files.create_symlink(target_path, path, to_directory); !made) return fail(io_failure(made.error()));
    return {};
}

Result<void> extract_entry(zip_t* archive, FileSystem& files, const fs::path& root, zip_uint64_t index,
                           std::string_view raw_name, Buffer& buffer) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) return fail(reader_error(zip_get_error(archive)));
    // Opening reads the local header.
    const EntryStream stream(zip_fopen_index(archive, index, 0));
    if (!stream) return fail(reader_error(zip_get_error(archive)));

    // The library's name stops at a NUL byte; the stored one shows it.
    const char* library_raw_name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
    const auto parts = entry_path_parts(stat.name);
    if (library_raw_name == nullptr || raw_name != library_raw_name || !parts) {
        return fail(invalid_archive("Invalid file path"));
    }
    const Entry entry{index, stat.name, *parts, stat.size};

    const auto path = walk_to_entry(files, root, entry.parts);
    if (!path) return fail(path.error());
    switch (kind_of(archive, index, entry.name)) {
    case EntryKind::symbolic_link:
        return create_link(archive, files, entry, *path, stream.get(), buffer);
    case EntryKind::directory:
        if (auto made = files.create_directories(*path); !made) return fail(io_failure(made.error()));
        return {};
    case EntryKind::file:
        return write_file(files, *path, stream.get(), entry.size, buffer);
    }
    return {};
}

}  // namespace

Result<void> extract_archive(std::span<const std::uint8_t> bytes, const fs::path& folder, FileSystem& files) {
    const auto archive = open_in_place(bytes);
    if (!archive) return fail(archive.error());
    if (auto made = files.create_directories(folder); !made) return fail(io_failure(made.error()));
    const auto root = files.canonical_path(folder);
    if (!root) return fail(io_failure(root.error()));

    const zip_int64_t count = zip_get_num_entries(archive->get(), 0);
    const auto raw_names = raw_entry_names(bytes);
    if (!raw_names || raw_names->size() != static_cast<std::uint64_t>(count)) {
        return fail(invalid_archive("central directory unreadable"));
    }
    Buffer buffer;
    for (zip_int64_t index = 0; index < count; ++index) {
        const auto index_u = static_cast<zip_uint64_t>(index);
        if (auto done = extract_entry(archive->get(), files, *root, index_u, (*raw_names)[index_u], buffer); !done) {
            return done;
        }
    }
    return {};
}

}  // namespace brenvale
