/*
 * Starts child processes with CreateProcessW, building the command line by the quoting rules that
 * CommandLineToArgvW undoes. It can optionally hand the child duplicated standard handles, turning
 * inheritance on but limiting it, through a handle-list attribute, to those copies.
 * close_processes_named runs the system folder's taskkill through start and waits for it. Path
 * lookups grow their buffers until the whole path fits.
 */
#include "platform/win32/processes.h"

#include <windows.h>

#include <cstddef>
#include <vector>

#include "platform/os_error.h"
#include "platform/win32/wide.h"

namespace brenvale::win32 {
namespace {

class Win32Child final : public ChildProcess {
public:
    // The thread handle is held only so that it is closed together with the process handle.
    Win32Child(UniqueHandle process, UniqueHandle thread) : process_(std::move(process)), thread_(std::move(thread)) {}

    Result<void> wait() override {
        // Only WAIT_FAILED counts as failure. With INFINITE, the wait otherwise returns once the
        // process has ended.
        if (::WaitForSingleObject(process_.get(), INFINITE) == WAIT_FAILED) return fail(last_os_error());
        return {};
    }

private:
    UniqueHandle process_;
    UniqueHandle thread_;
};

}  // namespace

std::wstring quote_argument(std::wstring_view argument) {
    // An argument without blanks or quotes passes bare. An empty argument still gets quotes, so it
    // survives as an empty word.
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
    // The program path gets plain quotes with no escaping.
    std::wstring line = L"\"" + program.native() + L"\"";
    for (const auto& argument : arguments) line += L" " + quote_argument(wide(argument));
    return line;
}

namespace {

// Inheritable copies of the installer's standard handles, closed once the child has its own.
// A GUI process may have none; a slot without one stays empty.
struct StandardHandles {
    UniqueHandle input;
    UniqueHandle output;
    UniqueHandle error;

    // Lists only the valid copies, so the result is empty when none was made.
    [[nodiscard]] std::vector<HANDLE> present() const {
        std::vector<HANDLE> handles;
        for (const UniqueHandle* handle : {&input, &output, &error}) {
            if (handle->valid()) handles.push_back(handle->get());
        }
        return handles;
    }
};

UniqueHandle inheritable_copy(DWORD which) {
    const HANDLE original = ::GetStdHandle(which);
    // Null or invalid means the process has no handle of this kind.
    if (original == nullptr || original == INVALID_HANDLE_VALUE) return {};
    HANDLE copy = nullptr;
    // TRUE makes the copy inheritable, while the original keeps its own setting.
    if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {};  // one that cannot be passed on counts as absent
    }
    return UniqueHandle(copy);
}

StandardHandles inheritable_standard_handles() {
    return StandardHandles{inheritable_copy(STD_INPUT_HANDLE), inheritable_copy(STD_OUTPUT_HANDLE),
                           inheritable_copy(STD_ERROR_HANDLE)};
}

// The attribute list that limits inheritance to the listed handles, so that no other
// inheritable handle of the installer leaks into the child.
class HandleListAttribute {
public:
    explicit HandleListAttribute(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            error_ = ::GetLastError();
            return;
        }
        list_ = list;
        // The list points into handles_, which is why the handles are kept as a member for the
        // list's whole life.
        if (!::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                         handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
            error_ = ::GetLastError();
        }
    }
    HandleListAttribute(const HandleListAttribute&) = delete;
    HandleListAttribute& operator=(const HandleListAttribute&) = delete;
    ~HandleListAttribute() {
        if (list_ != nullptr) ::DeleteProcThreadAttributeList(list_);
    }

    [[nodiscard]] Result<LPPROC_THREAD_ATTRIBUTE_LIST> list() const {
        // A failure during construction surfaces here, since a constructor cannot return it.
        if (error_ != 0) return fail(os_error(static_cast<int>(error_)));
        return list_;
    }

private:
    std::vector<HANDLE> handles_;
    std::vector<std::byte> storage_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    DWORD error_ = 0;
};

Result<std::unique_ptr<ChildProcess>> create_process(const std::filesystem::path& program, std::wstring line,
                                                     DWORD flags, STARTUPINFOW& startup, BOOL inherit) {
    PROCESS_INFORMATION info{};
    // The command line is passed as a writable buffer, since CreateProcessW may change its
    // contents.
    if (!::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, flags, nullptr, nullptr, &startup,
                          &info)) {
        return fail(last_os_error());
    }
    return std::make_unique<Win32Child>(UniqueHandle(info.hProcess), UniqueHandle(info.hThread));
}

}  // namespace

Result<std::unique_ptr<ChildProcess>> Win32Processes::start(const std::filesystem::path& program,
                                                            const std::vector<std::string>& arguments,
                                                            StartOptions options) {
    std::wstring line = command_line(program, arguments);
    const DWORD flags = options.no_window ? CREATE_NO_WINDOW : 0;
    const StandardHandles standard = options.pass_standard_handles ? inheritable_standard_handles() : StandardHandles{};
    // Without any handle to pass, the child starts with inheritance off and no attribute list.
    if (standard.present().empty()) {  // not asked for, or a GUI process without any
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        return create_process(program, std::move(line), flags, startup, FALSE);
    }

    // Inheritance on, but limited to the copies; the slots without one stay empty.
    const HandleListAttribute inherited(standard.present());
    auto list = inherited.list();
    if (!list) return fail(list.error());
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.input.get();
    startup.StartupInfo.hStdOutput = standard.output.get();
    startup.StartupInfo.hStdError = standard.error.get();
    startup.lpAttributeList = *list;
    // StartupInfo is the first member of STARTUPINFOEXW, so together with
    // EXTENDED_STARTUPINFO_PRESENT and the extended cb the call reads the whole structure.
    return create_process(program, std::move(line), flags | EXTENDED_STARTUPINFO_PRESENT, startup.StartupInfo, TRUE);
}

Result<std::filesystem::path> Win32Processes::current_executable() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        // On truncation the call returns the buffer size, so an equal length means the buffer
        // grows, doubling from 260 to 520 to 1040 characters.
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
        // When the buffer is too small, the call returns the size needed including the terminator,
        // and the buffer is resized to exactly that.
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
    // Returns once taskkill ends, without reading its exit code, so finding no matching process is
    // not reported as failure.
    return (*child)->wait();
}

void Win32Sleeper::sleep(std::chrono::milliseconds duration) { ::Sleep(static_cast<DWORD>(duration.count())); }

}  // namespace brenvale::win32
