// A small stand-in for the Brenvale app, packed into the demo payload under "brenvale.exe".
// It starts and ends at once unless asked otherwise through its environment:
//   BRENVALE_DEMO_RECORD=<file>  appends "started <pid> <arguments...>" to that file
//   BRENVALE_DEMO_STAY=1         keeps running until it is ended
//   BRENVALE_DEMO_STAY=child     keeps running with one child process of another name, whose
//                                id it appends to the record as "child <pid>"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace {

void record(const std::string& line) {
    const char* path = std::getenv("BRENVALE_DEMO_RECORD");
    if (path == nullptr || *path == '\0') return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

#if defined(_WIN32)
long current_id() { return static_cast<long>(::GetCurrentProcessId()); }

long start_child() {
    // A child of another image name: the command interpreter waiting for ever.
    wchar_t system[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return -1;
    std::wstring program = std::wstring(system) + L"\\cmd.exe";
    std::wstring line = L"cmd.exe /c pause";
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                          &startup, &info)) {
        return -1;
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return static_cast<long>(info.dwProcessId);
}

[[noreturn]] void stay() {
    for (;;) ::Sleep(INFINITE);
}
#else
long current_id() { return static_cast<long>(::getpid()); }

long start_child() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl("/bin/sleep", "sleep", "86400", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return static_cast<long>(pid);
}

[[noreturn]] void stay() {
    for (;;) ::pause();
}
#endif

}  // namespace

int main(int argc, char** argv) {
    std::string started = "started " + std::to_string(current_id());
    for (int i = 1; i < argc; ++i) started += std::string(" ") + argv[i];
    record(started);

    const char* stay_mode = std::getenv("BRENVALE_DEMO_STAY");
    if (stay_mode == nullptr || *stay_mode == '\0') return 0;
    if (std::strcmp(stay_mode, "child") == 0) record("child " + std::to_string(start_child()));
    stay();
}
