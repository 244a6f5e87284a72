// The benchmark's archive, mapped read-only as the installer's image holds its payload, and a
// plain output file, on both systems.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace bench {

// Owns a read-only view of a whole file for the object's lifetime, so a span from bytes() must not
// outlive it. Copying is deleted so that only one object unmaps and closes.
class MappedFile {
public:
    // Each failure returns early and leaves bytes_ empty, so valid() is then false. Handles
    // already opened stay recorded, and the destructor closes them. An empty file is also not
    // valid, since its span has size zero.
    explicit MappedFile(const char* path) {
#if defined(_WIN32)
        file_ = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        LARGE_INTEGER size{};
        if (file_ == INVALID_HANDLE_VALUE || !::GetFileSizeEx(file_, &size)) return;
        mapping_ = ::CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
        if (mapping_ == nullptr) return;
        const void* view = ::MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0);
        if (view != nullptr) bytes_ = {static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size.QuadPart)};
#else
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC);
        struct stat info{};
        if (fd_ < 0 || ::fstat(fd_, &info) != 0) return;
        void* view = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (view != MAP_FAILED) bytes_ = {static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(info.st_size)};
#endif
    }
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    // The view is released before the handles it came from are closed, in the reverse order of the
    // constructor.
    ~MappedFile() {
#if defined(_WIN32)
        if (!bytes_.empty()) ::UnmapViewOfFile(bytes_.data());
        if (mapping_ != nullptr) ::CloseHandle(mapping_);
        if (file_ != INVALID_HANDLE_VALUE) ::CloseHandle(file_);
#else
        // munmap takes a non-const pointer, hence the cast; nothing is written through it.
        if (!bytes_.empty()) ::munmap(const_cast<std::uint8_t*>(bytes_.data()), bytes_.size());
        if (fd_ >= 0) ::close(fd_);
#endif
    }
    [[nodiscard]] bool valid() const { return !bytes_.empty(); }
    [[nodiscard]] std::span<const std::uint8_t> bytes() const { return bytes_; }

private:
#if defined(_WIN32)
    HANDLE file_ = INVALID_HANDLE_VALUE;
    HANDLE mapping_ = nullptr;
#else
    int fd_ = -1;
#endif
    std::span<const std::uint8_t> bytes_;
};

// A new file written in order with the system's own calls, as the installer's layers do.
class OutputFile {
public:
    // Creates the file or truncates an existing one. A failure is not reported here; it shows only
    // through valid().
    explicit OutputFile(const std::string& path) {
#if defined(_WIN32)
        file_ = ::CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
#else
        // Mode 0755, narrowed by the process umask, leaves the written files executable.
        fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
#endif
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { (void)close(); }

    [[nodiscard]] bool valid() const {
#if defined(_WIN32)
        return file_ != INVALID_HANDLE_VALUE;
#else
        return fd_ >= 0;
#endif
    }
    // A call may write fewer bytes than asked, so the loop advances by the count written until
    // size reaches zero. A failing call stops it with false, and part of the data may already be
    // written.
    [[nodiscard]] bool write(const std::uint8_t* data, std::size_t size) {
        while (size > 0) {
#if defined(_WIN32)
            DWORD written = 0;
            if (!::WriteFile(file_, data, static_cast<DWORD>(size), &written, nullptr)) return false;
#else
            const ssize_t written = ::write(fd_, data, size);
            if (written < 0) return false;
#endif
            data += written;
            size -= static_cast<std::size_t>(written);
        }
        return true;
    }
    // The handle is marked closed whatever the outcome, so a second call, including the
    // destructor's, does nothing and reports true. Only a failed system close gives false.
    [[nodiscard]] bool close() {
#if defined(_WIN32)
        const bool closed = file_ == INVALID_HANDLE_VALUE || ::CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
#else
        const bool closed = fd_ < 0 || ::close(fd_) == 0;
        fd_ = -1;
#endif
        return closed;
    }

private:
#if defined(_WIN32)
    HANDLE file_ = INVALID_HANDLE_VALUE;
#else
    int fd_ = -1;
#endif
};

}  // namespace bench
