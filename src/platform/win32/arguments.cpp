/*
 * Rebuilds the arguments from the process's wide command line rather than from argc and argv,
 * narrowing each word with win32::narrow. A failed split yields an empty list.
 */
#include "platform/arguments.h"

#include <windows.h>
#include <shellapi.h>

#include "platform/win32/wide.h"

namespace brenvale {

std::vector<std::string> process_arguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr) return {};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(win32::narrow(words[i]));
    ::LocalFree(words);
    return arguments;
}

}  // namespace brenvale
