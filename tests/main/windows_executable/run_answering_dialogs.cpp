// Test tool for the Wine runs of the real executable: runs a program and every process it
// starts in one job, answers each message box that they show with OK, and reports what it saw
// on standard output, one line each:
//   dialog <title>\t<text>
//   exit <program file name>\t<exit code>
// Its own exit code is the started program's. A run that takes longer than 120 s is ended.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// A started process's handle and the file name read when it was seen. The name is "?" when that
// read failed, and the exit report asks again then.
struct Watched {
    HANDLE process;
    std::wstring name;
};

// Wraps an argument in double quotes and puts a backslash before each quote inside it, so that say
// "hi" becomes "say \"hi\"" and stays one argument of the command line.
std::wstring quoted(const std::wstring& argument) {
    std::wstring text = L"\"";
    for (wchar_t c : argument) {
        if (c == L'"') text += L'\\';
        text += c;
    }
    return text + L"\"";
}

// Takes the part after the last slash or backslash. With neither, find_last_of gives npos, and
// npos + 1 wraps to 0, so the whole path comes back. A failed query gives "?".
std::wstring file_name(HANDLE process) {
    wchar_t path[MAX_PATH * 4];
    DWORD size = static_cast<DWORD>(std::size(path));
    if (!::QueryFullProcessImageNameW(process, 0, path, &size)) return L"?";
    std::wstring full(path, size);
    return full.substr(full.find_last_of(L"\\/") + 1);
}

// The size that WideCharToMultiByte reports counts the closing null, so text ends in a '\0' that
// c_str stops at. The flush puts each line out as soon as it is seen, before any later step can
// end the run.
void print(const std::wstring& line) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, text.data(), size, nullptr, nullptr);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The callback reads this through the pointer, since EnumWindows hands it only an LPARAM. wmain
// points it at its id list before the first EnumWindows, and answer_dialog must not run before
// then.
std::vector<DWORD>* watched_ids = nullptr;
// Dialogs already reported and answered. A box still open on the next 100 ms pass is then neither
// printed again nor sent a second OK.
std::set<HWND> answered;

// Runs for each top-level window and always returns TRUE, so the enumeration goes on past every
// window, ours or not.
BOOL CALLBACK answer_dialog(HWND window, LPARAM) {
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    bool ours = false;
    for (DWORD id : *watched_ids) ours = ours || id == owner;
    wchar_t class_name[64] = {};
    ::GetClassNameW(window, class_name, 64);
    // "#32770" is the system dialog class that message boxes use. Hidden dialogs and windows of
    // processes outside the watched list are passed over.
    if (!ours || std::wstring(class_name) != L"#32770" || !::IsWindowVisible(window)) return TRUE;
    if (!answered.insert(window).second) return TRUE;
    wchar_t title[256] = {};
    ::GetWindowTextW(window, title, 256);
    wchar_t text[2048] = {};
    ::GetDlgItemTextW(window, 0xFFFF, text, 2048);  // a message box's text
    print(std::wstring(L"dialog ") + title + L"\t" + text);
    ::PostMessageW(window, WM_COMMAND, IDOK, 0);
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // With no program to run, the exit code is 2, the same as a program that cannot start.
    if (argc < 2) return 2;
    std::wstring command_line;
    for (int i = 1; i < argc; ++i) command_line += (i > 1 ? L" " : L"") + quoted(argv[i]);

    // The job's completion port delivers a message for each process that joins the job and one
    // when none is left. The loop below waits on these messages to learn of children and of the
    // end of the run.
    HANDLE job = ::CreateJobObjectW(nullptr, nullptr);
    HANDLE port = ::CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT association{job, port};
    ::SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association, sizeof association);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    // Starting the program suspended lets it join the job before any of its code runs. Otherwise a
    // process it started at once could escape the job and go unwatched.
    if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                          &startup, &child)) {
        std::fprintf(stderr, "cannot start the program: %lu\n", ::GetLastError());
        return 2;
    }
    ::AssignProcessToJobObject(job, child.hProcess);
    // The started program is listed first, so its exit line always leads the report.
    std::vector<Watched> processes{{child.hProcess, file_name(child.hProcess)}};
    std::vector<DWORD> ids{child.dwProcessId};
    watched_ids = &ids;
    ::ResumeThread(child.hThread);
    ::CloseHandle(child.hThread);

    const ULONGLONG deadline = ::GetTickCount64() + 120'000;
    bool all_ended = false;
    while (!all_ended && ::GetTickCount64() < deadline) {
        DWORD message = 0;
        ULONG_PTR key = 0;
        LPOVERLAPPED data = nullptr;
        // Waits at most 100 ms, so windows are still scanned about ten times a second while no job
        // message arrives.
        if (::GetQueuedCompletionStatus(port, &message, &key, &data, 100)) {
            // For job messages, the process id arrives in the OVERLAPPED pointer's place.
            const auto id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(data));
            if (message == JOB_OBJECT_MSG_NEW_PROCESS && id != child.dwProcessId) {
                // SYNCHRONIZE lets the report wait on the handle later. If the open fails, that
                // process is neither listed nor watched for dialogs.
                if (HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, id)) {
                    processes.push_back({process, file_name(process)});
                    ids.push_back(id);
                }
            } else if (message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
                all_ended = true;
            }
        }
        ::EnumWindows(answer_dialog, 0);
    }
    // 124 marks the timed-out run, both in each ended process's code and in this tool's own
    // result.
    if (!all_ended) ::TerminateJobObject(job, 124);

    for (const Watched& watched : processes) {
        ::WaitForSingleObject(watched.process, 5000);
        DWORD code = 0;
        ::GetExitCodeProcess(watched.process, &code);
        // A process asked for its name as it starts may not have one yet.
        const std::wstring name = watched.name != L"?" ? watched.name : file_name(watched.process);
        print(L"exit " + name + L"\t" + std::to_wstring(code));
    }
    DWORD code = 0;
    ::GetExitCodeProcess(child.hProcess, &code);
    // Returns the started program's exit code only when every process ended on its own, and 124
    // after the deadline.
    return all_ended ? static_cast<int>(code) : 124;
}
