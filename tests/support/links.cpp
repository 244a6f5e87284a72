/*
 * Makes symbolic and hard links through the system's own calls, then checks each one by looking at
 * the path again, independently of what the call reported. A refused call fails with the system's
 * error from last_os_error(). A call that reports success without leaving a link behind fails with
 * the not_made reason instead.
 */
#include "support/links.h"

#include "base/text.h"
#include "platform/os_error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brenvale::testing {
namespace {

// The system's own calls; each leaves its error where last_os_error() finds it.
#ifdef _WIN32

bool system_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    // Windows takes the link name first and the target second. The flag lets a user without
    // privileges create the link where the system permits that.
    return ::CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) != 0;
}

bool system_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
    return ::CreateHardLinkW(link.c_str(), existing.c_str(), nullptr) != 0;
}

#else

bool system_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool system_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
    return ::link(existing.c_str(), link.c_str()) == 0;
}

#endif

// Used only when the system call reported success, so the reason states that contradiction rather
// than an OS error.
Error not_made(std::string_view what, const std::filesystem::path& link) {
    return Error::reason("the system answered that it made the " + std::string(what) + " " + path_text(link) +
                         ", but none is there");
}

}  // namespace

#ifdef _WIN32

bool is_symbolic_link(const std::filesystem::path& path) {
    // Only a folder search reports the reparse tag.
    WIN32_FIND_DATAW entry{};
    const HANDLE search = ::FindFirstFileW(path.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return false;
    ::FindClose(search);
    // A junction or other reparse point also sets the attribute, so the tag must also be the
    // symlink one.
    return (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && entry.dwReserved0 == IO_REPARSE_TAG_SYMLINK;
}

std::uint64_t link_count(const std::filesystem::path& path) {
    // The standard library here always answers 1: ask the file system.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL read = ::GetFileInformationByHandle(file, &info);
    ::CloseHandle(file);
    return read ? info.nNumberOfLinks : 0;
}

#else

bool is_symbolic_link(const std::filesystem::path& path) {
    struct stat info{};
    // lstat does not follow the link, so a link to a missing target still counts.
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

std::uint64_t link_count(const std::filesystem::path& path) {
    struct stat info{};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_nlink : 0;
}

#endif

Result<void> make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link) {
    if (!system_symbolic_link(target, link)) return fail(last_os_error());
    if (!is_symbolic_link(link)) return fail(not_made("symbolic link", link));
    return {};
}

Result<void> make_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link) {
    if (!system_hard_link(existing, link)) return fail(last_os_error());
    // A fresh file with one name reaches 2 once linked. Anything less, including 0 for an
    // unreadable path, means no second name exists.
    if (link_count(link) < 2) return fail(not_made("hard link", link));
    return {};
}

}  // namespace brenvale::testing
