// File operations of the engines. Paths are std::filesystem::path in the system's own form.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

#include "base/error.h"

namespace brenvale {

enum class EntryKind { none, file, directory, link };

struct FileMetadata {
    bool is_directory = false;
    std::uint64_t size = 0;
};

// A file open for writing; closed when destroyed.
class OutputFile {
public:
    virtual ~OutputFile() = default;
    [[nodiscard]] virtual Result<void> write(std::span<const std::uint8_t> bytes) = 0;
    // Flushes and closes, reporting what a silent close would lose.
    [[nodiscard]] virtual Result<void> close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // Metadata of what the path names, links followed.
    [[nodiscard]] virtual Result<FileMetadata> metadata(const std::filesystem::path& path) = 0;

    // What stands at the path, links not followed (a junction counts as a link).
    [[nodiscard]] virtual Result<EntryKind> entry_kind(const std::filesystem::path& path) = 0;

    // Removes the folder and everything in it; a link inside is removed as a link, never
    // entered. Stops at the first entry it cannot remove, leaving the rest.
    [[nodiscard]] virtual Result<void> remove_tree(const std::filesystem::path& path) = 0;

    // Creates the folder with all missing parents; an existing folder is success.
    [[nodiscard]] virtual Result<void> create_directories(const std::filesystem::path& path) = 0;

    [[nodiscard]] virtual Result<void> delete_file(const std::filesystem::path& path) = 0;

    // Copies a file into a new file at `to`, made as create_file makes it.
    [[nodiscard]] virtual Result<void> copy_file(const std::filesystem::path& from,
                                                 const std::filesystem::path& to) = 0;

    // The final path of an existing file or folder, links resolved (extended-length form on Windows).
    [[nodiscard]] virtual Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) = 0;

    // Creates the file new. Whatever file or link stands at the path is removed first (a link
    // as itself), so that nothing is ever written through a symbolic or hard link.
    [[nodiscard]] virtual Result<std::unique_ptr<OutputFile>> create_file(const std::filesystem::path& path) = 0;

    [[nodiscard]] virtual Result<void> create_symlink(const std::filesystem::path& target,
                                                      const std::filesystem::path& link, bool to_directory) = 0;

    // The target that a symbolic link or junction stores, as written in it (not resolved).
    [[nodiscard]] virtual Result<std::filesystem::path> read_link(const std::filesystem::path& link) = 0;
};

}  // namespace brenvale
