/*
 * Declares the Win32 file system behind the FileSystem interface. Its methods keep no state
 * between calls and open and close their own handles, so the single static instance in
 * system_platform serves every caller.
 */
#pragma once

#include "platform/files.h"

namespace brenvale::win32 {

class Win32FileSystem final : public FileSystem {
public:
    [[nodiscard]] Result<FileMetadata> metadata(const std::filesystem::path& path) override;
    [[nodiscard]] Result<EntryKind> entry_kind(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> create_directories(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> delete_file(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    // Resolves links to the final target, whereas entry_kind reports a link as itself.
    [[nodiscard]] Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) override;
    [[nodiscard]] Result<std::unique_ptr<OutputFile>> create_file(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> create_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                              bool to_directory) override;
    // Gives the target text stored in a symbolic link or junction, not a resolved path.
    [[nodiscard]] Result<std::filesystem::path> read_link(const std::filesystem::path& link) override;
};

}  // namespace brenvale::win32
