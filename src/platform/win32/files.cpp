/*
 * Implements the file-system interface on Win32 calls, turning failures into OS errors built from
 * the thread's last error code. Creating or copying a file first clears whatever stands at the
 * destination, removing a link as itself rather than writing through it. The new file is then
 * created with fail-if-exists semantics. Tree removal walks folders depth first but deletes links
 * and junctions as entries without entering them. Metadata and canonical paths open an entry for
 * its attributes and follow links, while read_link opens the reparse point itself and parses its
 * raw data.
 */
#include "platform/win32/files.h"

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace brenvale::win32 {
namespace {

// Opens a file or folder for its attributes only; links are followed.
UniqueHandle open_for_attributes(const std::filesystem::path& path) {
    // Backup semantics let CreateFileW open a folder as well as a file. The wide share mask lets
    // the open succeed while others hold the entry.
    return UniqueHandle(::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

// A missing file and a missing folder on the way to it both count as absent.
bool is_missing(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

class Win32OutputFile final : public OutputFile {
public:
    explicit Win32OutputFile(UniqueHandle file) : file_(std::move(file)) {}

    Result<void> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            DWORD written = 0;
            // WriteFile takes a DWORD length, so each call writes at most 1 << 30 bytes. A 3 GiB
            // span therefore takes at least three calls.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
            if (!::WriteFile(file_.get(), bytes.data(), chunk, &written, nullptr)) return fail(last_os_error());
            // A partial write advances the span by the bytes actually written, and the loop writes
            // the rest.
            bytes = bytes.subspan(written);
        }
        return {};
    }

    Result<void> close() override {
        // The handle is released before closing so the destructor does not close it again. A
        // second close() sees null and succeeds.
        const HANDLE handle = file_.release();
        if (handle != nullptr && !::CloseHandle(handle)) return fail(last_os_error());
        return {};
    }

private:
    UniqueHandle file_;
};

// A file, or a link or junction as itself: its target is never entered.
Result<void> remove_file_or_link(const std::filesystem::path& path, DWORD attributes) {
    // In this file the directory flag arrives only for junctions and folder links, which
    // RemoveDirectoryW removes as themselves.
    const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    const BOOL removed = is_directory ? ::RemoveDirectoryW(path.c_str()) : ::DeleteFileW(path.c_str());
    if (!removed) return fail(last_os_error());
    return {};
}

// Clears the way for a new file: what stands at the path goes (a folder is refused by the
// system as usual), so that a link there is broken instead of written through.
Result<void> remove_for_new_file(const std::filesystem::path& path) {
    // GetFileAttributesW describes a link itself, not its target, so the reparse flag shows up
    // here.
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (is_missing(error)) return {};
        return fail(os_error(static_cast<int>(error)));
    }
    const bool is_link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    // A junction keeps its directory flag and goes through RemoveDirectoryW. A plain folder has
    // the flag stripped, so DeleteFileW is tried and the system refuses it.
    return remove_file_or_link(path, is_link ? attributes : attributes & ~DWORD{FILE_ATTRIBUTE_DIRECTORY});
}

Result<void> remove_entry(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(last_os_error());
    const bool is_directory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Links and junctions are deleted as entries, so the walk never descends into their targets.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 || !is_directory) return remove_file_or_link(path, attributes);
    WIN32_FIND_DATAW entry{};
    const std::wstring pattern = (path / L"*").native();
    HANDLE search = ::FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return fail(last_os_error());
    Result<void> result;
    do {
        const std::wstring_view name = entry.cFileName;
        // A continue inside do-while jumps to the loop condition, so the next entry is still
        // fetched after "." and "..".
        if (name == L"." || name == L"..") continue;
        result = remove_entry(path / entry.cFileName);
    } while (result && ::FindNextFileW(search, &entry));
    // The error is read right after the loop, before FindClose runs.
    const DWORD search_error = ::GetLastError();
    ::FindClose(search);
    // A failed removal is reported ahead of any enumeration error.
    if (!result) return result;
    // ERROR_NO_MORE_FILES is the normal end of the listing. Any other code means enumeration broke
    // off, and the folder is kept.
    if (search_error != ERROR_NO_MORE_FILES) return fail(os_error(static_cast<int>(search_error)));
    // The folder is empty at this point, so RemoveDirectoryW can delete it.
    if (!::RemoveDirectoryW(path.c_str())) return fail(last_os_error());
    return {};
}

}  // namespace

Result<FileMetadata> Win32FileSystem::metadata(const std::filesystem::path& path) {
    // The open follows links, so the result describes the target.
    const UniqueHandle file = open_for_attributes(path);
    if (!file.valid()) return fail(last_os_error());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return fail(last_os_error());
    // The size joins two 32-bit halves. For example, high 1 and low 16 give 4294967312 bytes.
    return FileMetadata{(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0,
                        (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow};
}

Result<EntryKind> Win32FileSystem::entry_kind(const std::filesystem::path& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = ::GetLastError();
        if (is_missing(error)) return EntryKind::none;
        return fail(os_error(static_cast<int>(error)));
    }
    // The reparse flag is tested first, so a junction counts as a link and not as a directory.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return EntryKind::link;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory : EntryKind::file;
}

Result<void> Win32FileSystem::remove_tree(const std::filesystem::path& path) { return remove_entry(path); }

Result<void> Win32FileSystem::create_directories(const std::filesystem::path& path) {
    // A single level is tried first. Parents are created only when the system reports a missing
    // path.
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    const DWORD error = ::GetLastError();
    // An existing folder counts as success. A file standing at the path fails with
    // ERROR_ALREADY_EXISTS.
    if (error == ERROR_ALREADY_EXISTS) {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return {};
        return fail(os_error(static_cast<int>(error)));
    }
    if (error != ERROR_PATH_NOT_FOUND) return fail(os_error(static_cast<int>(error)));
    const std::filesystem::path parent = path.parent_path();
    // Recursion stops at a root such as "C:\", whose parent_path is itself, or at a single
    // relative name, which has no parent.
    if (parent.empty() || parent == path) return fail(os_error(static_cast<int>(error)));
    if (auto made = create_directories(parent); !made) return made;
    // This retry runs once the parents exist, and any failure now is returned as is.
    if (::CreateDirectoryW(path.c_str(), nullptr)) return {};
    return fail(last_os_error());
}

Result<void> Win32FileSystem::delete_file(const std::filesystem::path& path) {
    if (!::DeleteFileW(path.c_str())) return fail(last_os_error());
    return {};
}

Result<void> Win32FileSystem::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Since the destination is cleared first, COPY_FILE_FAIL_IF_EXISTS refuses, rather than
    // overwrites, anything that appears there before the copy.
    if (auto cleared = remove_for_new_file(to); !cleared) return cleared;
    if (!::CopyFileExW(from.c_str(), to.c_str(), nullptr, nullptr, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
        return fail(last_os_error());
    }
    return {};
}

Result<std::filesystem::path> Win32FileSystem::canonical_path(const std::filesystem::path& path) {
    const UniqueHandle file = open_for_attributes(path);
    if (!file.valid()) return fail(last_os_error());
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        // When the buffer is too small, the call returns the size it needs, including the
        // terminator. For example, a 300-character path with 260 slots returns 301, the buffer
        // grows to 302, and the next call returns 300.
        const DWORD length = ::GetFinalPathNameByHandleW(file.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return fail(last_os_error());
        if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
        buffer.resize(length + 1);
    }
}

Result<std::unique_ptr<OutputFile>> Win32FileSystem::create_file(const std::filesystem::path& path) {
    // The error is copied out because the cleared result has a different type from this method's
    // result.
    if (auto cleared = remove_for_new_file(path); !cleared) return fail(cleared.error());
    // CREATE_NEW refuses any entry that has reappeared. While the file is open, others may read it
    // but not write or delete it.
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return fail(last_os_error());
    return std::make_unique<Win32OutputFile>(std::move(file));
}

Result<void> Win32FileSystem::create_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                             bool to_directory) {
    constexpr DWORD allow_unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    const DWORD flags = allow_unprivileged | (to_directory ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
    if (!::CreateSymbolicLinkW(link.c_str(), target.c_str(), flags)) return fail(last_os_error());
    return {};
}

namespace {

// The reparse data of a symbolic link or junction, as the file system hands it back.
struct ReparseHeader {
    ULONG tag;
    USHORT data_length;
    USHORT reserved;
    // These offsets count from the start of the path buffer, which follows this header and, for
    // symbolic links, a flags field.
    USHORT substitute_offset;
    USHORT substitute_length;
    USHORT print_offset;
    USHORT print_length;
};

}  // namespace

Result<std::filesystem::path> Win32FileSystem::read_link(const std::filesystem::path& link) {
    // FILE_FLAG_OPEN_REPARSE_POINT opens the link itself instead of following it to its target.
    const UniqueHandle file(::CreateFileW(link.c_str(), FILE_READ_ATTRIBUTES,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
    if (!file.valid()) return fail(last_os_error());
    std::vector<std::uint8_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
    DWORD returned = 0;
    if (!::DeviceIoControl(file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size()), &returned, nullptr)) {
        return fail(last_os_error());
    }
    ReparseHeader header{};
    // A reply shorter than the header cannot be parsed.
    if (returned < sizeof(header)) return fail(os_error(ERROR_INVALID_REPARSE_DATA));
    std::memcpy(&header, buffer.data(), sizeof(header));
    std::size_t names_start = sizeof(header);
    if (header.tag == IO_REPARSE_TAG_SYMLINK) {
        names_start += sizeof(ULONG);  // the link's flags
    } else if (header.tag != IO_REPARSE_TAG_MOUNT_POINT) {
        // Reparse points of any other kind are refused as not being links.
        return fail(os_error(ERROR_NOT_A_REPARSE_POINT));
    }
    // The print name is the target as the user wrote it; the substitute name is its NT form.
    const bool use_print = header.print_length != 0;
    // For example, for a symbolic link with print_offset 8, the name starts at 16 + 4 + 8 = byte
    // 28 of the buffer.
    const std::size_t offset = names_start + (use_print ? header.print_offset : header.substitute_offset);
    const std::size_t length = use_print ? header.print_length : header.substitute_length;
    // This check keeps the name inside the bytes the system actually returned.
    if (offset + length > returned) return fail(os_error(ERROR_INVALID_REPARSE_DATA));
    // The lengths are in bytes and exclude any terminator. A print_length of 24 gives 12 wide
    // characters.
    std::wstring target(length / sizeof(wchar_t), L'\0');
    std::memcpy(target.data(), buffer.data() + offset, target.size() * sizeof(wchar_t));
    return std::filesystem::path(target);
}

}  // namespace brenvale::win32
