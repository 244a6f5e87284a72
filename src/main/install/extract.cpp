/*
 * Unpacks every entry of an in-memory ZIP archive below a folder, which is created first and made
 * canonical. Entries are handled one at a time in central-directory order. Each name is split into
 * parts, and the folders before the last part are created; any link already standing on the way
 * stops the run. The entry's attributes then pick a folder, a file streamed from an EntryReader,
 * or a symbolic link whose target is first checked against the real folder tree. The first failure
 * ends the run and returns its error.
 */
#include "main/install/extract.h"

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "main/install/entry_path.h"
#include "main/install/entry_reader.h"
#include "main/install/link_target.h"
#include "main/install/zip_archive.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;

// Masks the file-type bits of a Unix mode; an entry is a link only when those bits equal
// UNIX_SYMBOLIC_LINK.
constexpr std::uint32_t UNIX_FILE_TYPE = 0170000;
constexpr std::uint32_t UNIX_SYMBOLIC_LINK = 0120000;
// The longest path Windows accepts; a longer link target can only be an attack on memory.
constexpr std::size_t MAX_LINK_TARGET = 32767;


enum class EntryKind { file, directory, symbolic_link };

EntryKind kind_of(const ArchiveEntry& entry) {
    // The Unix mode is the upper 16 bits of the external attributes; e.g. 0xA1FF0000 gives mode
    // 0120777, whose type bits mark a link.
    const std::uint32_t mode = entry.external_attributes >> 16;
    if (entry.external_attributes != 0 && entry.host == HOST_UNIX && (mode & UNIX_FILE_TYPE) == UNIX_SYMBOLIC_LINK) {
        return EntryKind::symbolic_link;
    }
    // Entries from other hosts are never links: whatever is_directory_name accepts becomes a
    // folder, and every other name is written as a file.
    return is_directory_name(entry.name) ? EntryKind::directory : EntryKind::file;
}

// Hands each piece of the entry's data to `sink`; the reader checks size and CRC-32 at the end.
template <class Sink>
Result<void> stream_entry(EntryReader& reader, Sink&& sink) {
    for (;;) {
        const auto chunk = reader.next();
        if (!chunk) return fail(chunk.error());
        // An empty chunk is taken as the end of the data, after which the reader has already made
        // its checks.
        if (chunk->empty()) return {};
        if (auto taken = sink(*chunk); !taken) return taken;
    }
}

// A link standing on an entry's path is never written through; the text says what kind it is.
Error link_in_the_way(FileSystem& files, const fs::path& link) {
    const auto target = files.read_link(link);
    if (!target) return io_failure(target.error());
    // Both outcomes are errors, so extraction never goes through the link; only the message
    // depends on where the link's own target points.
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
        // A link on any part, the last included, stops the walk, so nothing is created or written
        // through an existing link.
        if (*kind == brenvale::EntryKind::link) return fail(link_in_the_way(files, current));
        // Only missing parts before the last are created; the last part is left for the entry's
        // own kind to make.
        if (*kind == brenvale::EntryKind::none && i + 1 < parts.size()) {
            if (auto made = files.create_directories(current); !made) return fail(io_failure(made.error()));
        }
    }
    return current;
}

// The file is made new (what stood there is replaced, never written through).
Result<void> write_file(FileSystem& files, const fs::path& path, EntryReader& reader) {
    auto file = files.create_file(path);
    if (!file) return fail(io_failure(file.error()));
    auto copied = stream_entry(reader, [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        if (auto written = (*file)->write(chunk); !written) return fail(io_failure(written.error()));
        return {};
    });
    if (!copied) return copied;
    // Close is reached only when every chunk was written and the reader's checks passed, and its
    // failure is reported like a write failure.
    if (auto closed = (*file)->close(); !closed) return fail(io_failure(closed.error()));
    return {};
}

Result<std::string> read_link_target(const ArchiveEntry& entry, EntryReader& reader) {
    // The declared unpacked size is checked before reading, so a long target is never buffered;
    // e.g. a size of 40000 fails at once.
    if (entry.size > MAX_LINK_TARGET) return fail(invalid_archive("Invalid symlink target path"));
    std::string target;
    auto read = stream_entry(reader, [&](std::span<const std::uint8_t> chunk) -> Result<void> {
        target.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
    });
    if (!read) return fail(read.error());
    // A target whose bytes change under sanitize_utf8 is not valid UTF-8 and is refused rather
    // than repaired.
    if (sanitize_utf8(target) != target) return fail(invalid_archive("Invalid UTF-8 as symlink target"));
    return target;
}

// Links may only lead to something inside the folder, judged where they really lead.
Result<void> create_link(const ZipArchive& archive, FileSystem& files, const fs::path& root, const ArchiveEntry& entry,
                         const std::vector<std::string>& parts, const fs::path& path, EntryReader& reader) {
    const auto target = read_link_target(entry, reader);
    if (!target) return fail(target.error());
    // The link's folder is every part but the last; e.g. parts {"a","b","l"} give {"a","b"}, and
    // an empty list stays empty.
    const std::vector<std::string> link_folder(parts.begin(), parts.end() - (parts.empty() ? 0 : 1));
    // The target is judged from that folder through links already on disk, before anything is
    // created.
    if (auto inside = check_link_target(files, root, link_folder, *target); !inside) return inside;
    const fs::path target_path = path_from_utf8(*target);
    const bool names_folder_entry = is_directory_name(*target) && archive.contains(*target);
    const auto target_metadata = files.metadata(target_path);
    // The link is marked as pointing to a folder either when the archive holds a folder entry
    // named exactly like the target, or when the target's metadata says it is one.
    const bool to_directory = names_folder_entry || (target_metadata && target_metadata->is_directory);
    if (auto made = files.create_symlink(target_path, path, to_directory); !made) return fail(io_failure(made.error()));
    return {};
}

Result<void> extract_entry(const ZipArchive& archive, FileSystem& files, const fs::path& root,
                           const ArchiveEntry& entry) {
    // The reader is opened before any folder is made, so an entry it refuses leaves nothing on
    // disk.
    auto reader = EntryReader::open(entry);
    if (!reader) return fail(reader.error());
    const auto parts = entry_path_parts(entry.name);
    if (!parts) return fail(invalid_archive("Invalid file path"));
    const auto path = walk_to_entry(files, root, *parts);
    if (!path) return fail(path.error());
    switch (kind_of(entry)) {
    case EntryKind::symbolic_link:
        return create_link(archive, files, root, entry, *parts, *path, **reader);
    case EntryKind::directory:
        // Folder entries create their own last part, which walk_to_entry left alone.
        if (auto made = files.create_directories(*path); !made) return fail(io_failure(made.error()));
        return {};
    case EntryKind::file:
        return write_file(files, *path, **reader);
    }
    return {};
}

}  // namespace

Result<void> extract_archive(std::span<const std::uint8_t> bytes, const fs::path& folder, FileSystem& files) {
    const auto archive = ZipArchive::open(bytes);
    if (!archive) return fail(archive.error());
    // The folder must exist before canonical_path is asked for its real path; every later walk and
    // link check starts from this root.
    if (auto made = files.create_directories(folder); !made) return fail(io_failure(made.error()));
    const auto root = files.canonical_path(folder);
    if (!root) return fail(io_failure(root.error()));
    for (const auto& entry : archive->entries()) {
        // Entries run in archive order, so a link made by an earlier entry is seen by the walks
        // and link checks of later ones.
        if (auto done = extract_entry(*archive, files, *root, entry); !done) return done;
    }
    return {};
}

}  // namespace brenvale
