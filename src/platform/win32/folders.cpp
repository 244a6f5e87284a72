/*
 * Resolves known folders and the temporary folder through shell and kernel32 calls, giving nullopt
 * whenever no path is produced. GetTempPath2W is looked up once per process and cached. Systems
 * without it fall back to GetTempPathW.
 */
#include "platform/win32/folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace brenvale::win32 {
namespace {

const KNOWNFOLDERID& folder_id(KnownFolder folder) {
    switch (folder) {
        case KnownFolder::local_app_data: return FOLDERID_LocalAppData;
        case KnownFolder::roaming_app_data: return FOLDERID_RoamingAppData;
        case KnownFolder::desktop: return FOLDERID_Desktop;
    }
    // This is reached only for a value outside the named cases, which then gets local app data.
    return FOLDERID_LocalAppData;
}

using GetTempPath2Function = DWORD(WINAPI*)(DWORD, LPWSTR);

GetTempPath2Function find_get_temp_path2() {
    // The lambda runs once, on the first call, through the static's initialisation, and later
    // calls reuse its result.
    static const GetTempPath2Function function = [] {
        HMODULE kernel32 = ::GetModuleHandleW(L"kernel32.dll");
        return kernel32 == nullptr
                   ? nullptr
                   : reinterpret_cast<GetTempPath2Function>(
                         reinterpret_cast<void*>(::GetProcAddress(kernel32, "GetTempPath2W")));
    }();
    return function;
}

}  // namespace

std::optional<std::filesystem::path> Win32Folders::known_folder(KnownFolder folder) const {
    PWSTR buffer = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(folder_id(folder), 0, nullptr, &buffer);
    std::optional<std::filesystem::path> path;
    if (result == S_OK && buffer != nullptr) path = std::filesystem::path(std::wstring(buffer));
    ::CoTaskMemFree(buffer);  // released on failure too
    return path;
}

std::optional<std::filesystem::path> Win32Folders::temporary_folder() const {
    // MAX_PATH + 1 characters plus a terminator.
    wchar_t buffer[MAX_PATH + 2] = {};
    const GetTempPath2Function get_temp_path2 = find_get_temp_path2();
    const DWORD length = get_temp_path2 != nullptr ? get_temp_path2(MAX_PATH + 1, buffer)
                                                   : ::GetTempPathW(MAX_PATH + 1, buffer);
    // Zero means failure, and a return above the size passed is the length the path would need.
    // For example, a return of 300 against 261 gives nullopt.
    if (length == 0 || length > MAX_PATH + 1) return std::nullopt;
    return std::filesystem::path(std::wstring(buffer, length));
}

}  // namespace brenvale::win32
