#include "platform/dll_search.h"

#include <windows.h>
#include <delayimp.h>

#include <string>

#include "platform/os_error.h"

namespace brenvale {
namespace {

MissingSystemLibrary missing_library_handler = nullptr;

std::string function_name(const DelayLoadProc& function) {
    if (function.fImportByName) return function.szProcName;
    return "ordinal " + std::to_string(function.dwOrdinal);
}

// Called by the delay-load helper instead of raising its exception, which would end the program
// in the system's crash dialog.
FARPROC WINAPI delay_load_failed(unsigned notification, PDelayLoadInfo info) {
    if (missing_library_handler == nullptr || info == nullptr) return nullptr;
    const std::string library = info->szDll != nullptr ? info->szDll : "?";
    const std::string function = function_name(info->dlp);
    const std::string context = notification == dliFailLoadLib
                                    ? library + " could not be loaded for " + function + ": "
                                    : function + " is missing from " + library + ": ";
    missing_library_handler(os_error(static_cast<int>(info->dwLastError)).with_prefix(context));
    return nullptr;
}

}  // namespace

void restrict_dll_search() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

void on_missing_system_library(MissingSystemLibrary end_process) { missing_library_handler = end_process; }

}  // namespace brenvale

// The helper reads this hook from its first delay-loaded call on, so it is set before any code runs.
PfnDliHook __pfnDliFailureHook2 = brenvale::delay_load_failed;
