// Test tool: a DLL planted beside the program under a system DLL's name, as a download folder
// may hold one. Loaded, it notes the process that loaded it in the file that
// BRENVALE_PLANTED_RECORD names, and refuses to load.
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetEnvironmentVariableW(L"BRENVALE_PLANTED_RECORD", path, MAX_PATH * 4);
    if (length > 0 && length < MAX_PATH * 4) {
        HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            wchar_t program[MAX_PATH * 4];
            const DWORD size = ::GetModuleFileNameW(nullptr, program, MAX_PATH * 4);
            DWORD written = 0;
            ::WriteFile(file, program, size * sizeof(wchar_t), &written, nullptr);
            ::CloseHandle(file);
        }
    }
    return FALSE;
}
