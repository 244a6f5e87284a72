#include "platform/win32/processes.h"

#include <windows.h>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace brenvale::win32 {
namespace {

class Win32Child final : public ChildProcess {
public:
    Win32Child(UniqueHandle process, UniqueHandle thread) : process_(std::move(process)), thread_(std::move(thread)) {}

    Result<void> wait() override {
        if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) return fail(last_os_error());
        return {};
    }

private:
    UniqueHandle process_;
    UniqueHandle thread_;
};

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        return std::wstring(argument);
    }
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless they stand before a quotation mark.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::wstring line = L"\"" + program.native() + L"\"";
    for (const auto& argument : arguments) line += L" " + quote_argument(wide(argument));
    return line;
}

Result<std::unique_ptr<ChildProcess>> Win32Processes::start(const std::filesystem::path& program,
                                                            const std::vector<std::string>& arguments,
                                                            StartOptions options) {
    std::wstring line = command_line(program, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    const DWORD flags = options.no_window ? CREATE_NO_WINDOW : 0;
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr, &startup,
                          &info)) {
        return fail(last_os_error());
    }
    return std::make_unique<Win32Child>(UniqueHandle(info.hProcess), UniqueHandle(info.hThread));
}

Result<std::filesystem::path> Win32Processes::current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(last_os_error());
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

namespace {

Result<std::filesystem::path> system_folder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const UINT length = ::GetSystemDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (length == 0) return fail(last_os_error());
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(length);
    }
}

}  // namespace

Result<void> Win32Processes::close_processes_named(std::string_view image_name) {
    const auto folder = system_folder();
    if (!folder) return fail(folder.error());
    // The system folder's own copy, so that no taskkill found on the search path runs instead.
    auto child = start(*folder / L"taskkill.exe", {"/F", "/T", "/IM", std::string(image_name)},
                       StartOptions{.no_window = true});
    if (!child) return fail(child.error());
    return (*child)->wait();
}

void Win32Sleeper::sleep(std::chrono::milliseconds duration) { ::Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace brenvale::win32
