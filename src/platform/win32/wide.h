// UTF-8 <-> UTF-16 at the Win32 boundary, and the owner of a kernel handle.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace brenvale::win32 {

// Widens by copying UTF-16 code units one to one, which holds because wchar_t is 16 bits on
// Windows.
[[nodiscard]] inline std::wstring wide(std::string_view utf8) {
    const std::u16string units = utf8_to_utf16(utf8);
    return std::wstring(units.begin(), units.end());
}

[[nodiscard]] inline std::string narrow(std::wstring_view text) {
    return utf16_to_utf8(std::u16string(text.begin(), text.end()));
}

// Owns one kernel handle and closes it at most once; a move transfers it and leaves the source
// empty.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    [[nodiscard]] HANDLE get() const { return handle_; }
    // Win32 calls report failure as either null or INVALID_HANDLE_VALUE, so both count as no
    // handle and neither is ever closed.
    [[nodiscard]] bool valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    // Hands the handle to the caller without closing it; from then on the caller owns it.
    [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset() {
        if (valid()) ::CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace brenvale::win32
