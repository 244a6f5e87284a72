/*
 * Turns Win32 error codes into Error values that carry the code and the system's message text. It
 * also maps portable conditions to their Win32 codes.
 */
#include "platform/os_error.h"

#include <windows.h>

#include "platform/win32/wide.h"

namespace brenvale {

Error os_error(int code) {
    wchar_t* buffer = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // With ALLOCATE_BUFFER the system allocates the text, which is why LocalFree releases it.
    std::wstring message = length > 0 ? std::wstring(buffer, length) : L"Unknown error";
    if (buffer != nullptr) ::LocalFree(buffer);
    while (!message.empty() && iswspace(message.back())) message.pop_back();
    return Error::os(code, win32::narrow(message));
}

Error last_os_error() { return os_error(static_cast<int>(::GetLastError())); }

int os_code(OsCondition condition) {
    switch (condition) {
        case OsCondition::not_found: return ERROR_FILE_NOT_FOUND;
        case OsCondition::access_denied: return ERROR_ACCESS_DENIED;
    }
    // This is reached only for a value outside the named cases.
    return ERROR_INVALID_PARAMETER;
}

}  // namespace brenvale
