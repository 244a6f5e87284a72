// The stand-in runtime's record, kept in a DLL of its own that the runtime DLL imports: a
// runtime that loads at all has found its dependency in its own folder.
// Each call appends one line to the file that BRENVALE_STAND_IN_RECORD names; an append is one
// write, so the lines of several processes and of a run that crashes stay whole.
#include <windows.h>

#include <cstddef>
#include <string>

extern "C" __declspec(dllexport) void stand_in_append_record(const char* line, std::size_t size) {
    wchar_t path[MAX_PATH * 4];
    const DWORD length = ::GetEnvironmentVariableW(L"BRENVALE_STAND_IN_RECORD", path, MAX_PATH * 4);
    if (length == 0 || length >= MAX_PATH * 4) return;
    HANDLE file = ::CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    std::string text(line, size);
    text += '\n';
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
}
