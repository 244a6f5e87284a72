// What a child started by the win32 layer writes to its standard error, seen by a caller that
// redirected the installer's own (under Wine in this project's runs).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/win32/processes.h"
#include "platform/win32/wide.h"

namespace brenvale::win32 {
namespace {

std::filesystem::path command_interpreter() {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return std::filesystem::path(std::wstring(folder, length)) / L"cmd.exe";
}

// Runs a child that writes to its standard error while the installer's standard error is the
// write end of a pipe, as a caller that redirects it would set up; gives what the pipe got.
std::string child_error_output(StartOptions options) {
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, nullptr, 0)) return "no pipe";
    UniqueHandle reader(read_end);
    UniqueHandle writer(write_end);
    const HANDLE caller_error = ::GetStdHandle(STD_ERROR_HANDLE);
    ::SetStdHandle(STD_ERROR_HANDLE, writer.get());
    Win32Processes processes;
    auto child = processes.start(command_interpreter(), {"/c", "echo", "from-the-child", "1>&2"}, options);
    ::SetStdHandle(STD_ERROR_HANDLE, caller_error);
    if (!child) return "not started: " + display_text(child.error());
    if (!(*child)->wait()) return "not waited for";
    writer.reset();  // the child has ended: the pipe ends once our own end is closed

    std::string seen;
    char buffer[512];
    DWORD count = 0;
    while (::ReadFile(reader.get(), buffer, sizeof buffer, &count, nullptr) && count > 0) seen.append(buffer, count);
    return seen;
}

TEST(Win32Processes, PassesTheStandardHandlesOnlyWhenAsked) {
    struct Case {
        StartOptions options;
        bool seen;
    };
    const Case cases[] = {
        {StartOptions{.pass_standard_handles = true}, true},  // the staged uninstaller, the launched app
        {StartOptions{.no_window = true, .pass_standard_handles = true}, true},
        {StartOptions{.no_window = true}, false},  // taskkill and the runtime's bootstrapper keep to themselves
    };
    for (const auto& [options, seen] : cases) {
        const std::string output = child_error_output(options);
        EXPECT_EQ(output.find("from-the-child") != std::string::npos, seen)
            << options.no_window << options.pass_standard_handles << ": " << output;
    }
}

}  // namespace
}  // namespace brenvale::win32
