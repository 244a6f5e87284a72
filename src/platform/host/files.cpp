/*
 * Implements the host FileSystem with POSIX calls and std::filesystem, and reports failures as OS
 * errors carrying errno codes. Every new file, a copy's target included, comes from
 * create_new_file. It refuses a regular file that cannot be opened for writing, unlinks whatever
 * stands at the path, then creates the file exclusively without following links. HostOutputFile
 * then owns the descriptor. Tree removal walks folders by descriptor, so it never enters a link.
 */
#include "platform/host/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

#include "platform/os_error.h"

namespace brenvale::host {
namespace {

// A zero error code is success; any other value becomes an OS error with that code.
Result<void> from_error_code(const std::error_code& error) {
    if (error) return fail(os_error(error.value()));
    return {};
}

// Owns one descriptor and closes it when destroyed, with -1 meaning none; it can only be
// move-constructed, so a descriptor has a single owner.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    [[nodiscard]] int get() const { return fd_; }
    [[nodiscard]] int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

class HostOutputFile final : public OutputFile {
public:
    explicit HostOutputFile(FileDescriptor fd) : fd_(std::move(fd)) {}

    // Loops because write may take only part of the span; an interrupted call is retried, and the
    // span advances by what was written.
    Result<void> write(std::span<const std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_.get(), bytes.data(), bytes.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return fail(last_os_error());
            }
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        }
        return {};
    }

    Result<void> close() override {
        // Released first, so the destructor does not close the same descriptor again, and a second
        // close returns success.
        const int fd = fd_.release();
        if (fd >= 0 && ::close(fd) != 0) return fail(last_os_error());
        return {};
    }

private:
    FileDescriptor fd_;
};

// A file that could not be written in place (a running program, no write permission) is not
// replaced either, as on Windows. The probe opens it without changing it.
Result<void> refuse_file_in_use(const std::filesystem::path& path) {
    struct stat info{};
    // A missing path, a link, a folder or anything else that is not a regular file needs no probe,
    // so it passes here.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return {};
    const FileDescriptor probe(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    // Any failure but ENOENT is returned, such as ETXTBSY for a running executable on Linux or
    // EACCES for a file without write permission; ENOENT means the file vanished after lstat.
    if (probe.get() < 0 && errno != ENOENT) return fail(last_os_error());
    return {};
}

// The one way this layer makes a file: new, after removing what stands at the path (a link as
// itself), so that a symbolic or hard link there is broken instead of written through.
Result<FileDescriptor> create_new_file(const std::filesystem::path& path, mode_t mode) {
    if (auto usable = refuse_file_in_use(path); !usable) return fail(usable.error());
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(last_os_error());
    // O_EXCL fails with EEXIST if anything reappeared at the path after the unlink, and O_NOFOLLOW
    // refuses a link; the mode is still reduced by the process umask.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (fd.get() < 0) return fail(last_os_error());
    return fd;
}

// Removes what stands at `path` below the open folder `parent_fd`, never following a link.
Result<void> remove_entry_at(int parent_fd, const char* name) {
    struct stat info{};
    if (::fstatat(parent_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return fail(last_os_error());
    if (!S_ISDIR(info.st_mode)) {
        if (::unlinkat(parent_fd, name, 0) != 0) return fail(last_os_error());
        return {};
    }
    const int fd = ::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(last_os_error());
    // On success the DIR takes over the descriptor and closedir closes it, so it is closed by hand
    // only on failure.
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        const Error error = last_os_error();
        ::close(fd);
        return fail(error);
    }
    Result<void> result;
    while (result) {
        // readdir returns null both at the end and on error, so errno is cleared first to tell the
        // two apart.
        errno = 0;
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr) {
            if (errno != 0) result = fail(last_os_error());
            break;
        }
        const std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        // Recurses with the open folder as parent; the loop stops at the first child that fails,
        // and that folder is then not removed.
        result = remove_entry_at(::dirfd(dir), entry->d_name);
    }
    ::closedir(dir);
    if (!result) return result;
    if (::unlinkat(parent_fd, name, AT_REMOVEDIR) != 0) return fail(last_os_error());
    return {};
}

}  // namespace

Result<FileMetadata> HostFileSystem::metadata(const std::filesystem::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return fail(last_os_error());
    return FileMetadata{S_ISDIR(info.st_mode), static_cast<std::uint64_t>(info.st_size)};
}

Result<EntryKind> HostFileSystem::entry_kind(const std::filesystem::path& path) {
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0) {
        // Nothing at the path is a result, not an error; a FIFO, socket or device counts as a
        // file.
        if (errno == ENOENT) return EntryKind::none;
        return fail(last_os_error());
    }
    if (S_ISLNK(info.st_mode)) return EntryKind::link;
    return S_ISDIR(info.st_mode) ? EntryKind::directory : EntryKind::file;
}

Result<void> HostFileSystem::remove_tree(const std::filesystem::path& path) {
    // AT_FDCWD resolves a relative path against the working folder; a path naming a file or a link
    // is removed as that one entry.
    return remove_entry_at(AT_FDCWD, path.c_str());
}

Result<void> HostFileSystem::create_directories(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    return from_error_code(error);
}

Result<void> HostFileSystem::delete_file(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) != 0) return fail(last_os_error());
    return {};
}

Result<void> HostFileSystem::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    const FileDescriptor source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info{};
    if (source.get() < 0 || ::fstat(source.get(), &info) != 0) return fail(last_os_error());
    // Only the permission bits of the source are kept, so setuid, setgid and sticky bits are not
    // copied.
    auto created = create_new_file(to, info.st_mode & 0777);
    if (!created) return fail(created.error());
    HostOutputFile target(std::move(*created));
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        const ssize_t n = ::read(source.get(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(last_os_error());
        if (n == 0) break;
        if (auto written = target.write(std::span(buffer.data(), static_cast<std::size_t>(n))); !written) return written;
    }
    return target.close();
}

Result<std::filesystem::path> HostFileSystem::canonical_path(const std::filesystem::path& path) {
    // With a null buffer, realpath allocates the result with malloc, which is freed after copying;
    // a path that does not exist fails.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return fail(last_os_error());
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

Result<std::unique_ptr<OutputFile>> HostFileSystem::create_file(const std::filesystem::path& path) {
    // Executable, since Windows runs any program file and the installed app must start here too.
    auto fd = create_new_file(path, 0755);
    if (!fd) return fail(fd.error());
    return std::make_unique<HostOutputFile>(std::move(*fd));
}

// POSIX links carry no file or folder kind, so to_directory plays no part; the target is stored as
// given and is not checked.
Result<void> HostFileSystem::create_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                            bool /*to_directory*/) {
    if (::symlink(target.c_str(), link.c_str()) != 0) return fail(last_os_error());
    return {};
}

Result<std::filesystem::path> HostFileSystem::read_link(const std::filesystem::path& link) {
    std::error_code error;
    auto target = std::filesystem::read_symlink(link, error);
    if (error) return fail(os_error(error.value()));
    return target;
}

}  // namespace brenvale::host
