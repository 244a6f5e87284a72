/*
 * Looks up the optional DPI functions at run time and applies the first one the system has.
 * find_dpi_functions feeds make_process_dpi_aware, which tries stronger awareness modes before
 * weaker ones and reports which step took effect.
 */
#include "platform/win32/dpi_awareness.h"

namespace brenvale::win32 {
namespace {

template <class Function>
Function find_function(const wchar_t* module_name, const char* function_name) {
    // A module already loaded into the process is reused before any load is attempted.
    HMODULE module = ::GetModuleHandleW(module_name);
    // From the system folder only: a DLL of the same name beside the program is never loaded.
    if (module == nullptr) module = ::LoadLibraryExW(module_name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return nullptr;
    // GetProcAddress gives null for a function the module lacks, which leaves that field of
    // DpiFunctions null.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, function_name)));
}

// These are the awareness-context pseudo-handles passed to SetProcessDpiAwarenessContext, given as
// negative handle values.
const HANDLE per_monitor_v2_context = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));
const HANDLE per_monitor_context = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-3));
// This is the per-monitor value that SetProcessDpiAwareness takes.
constexpr int process_per_monitor_dpi_aware = 2;

}  // namespace

DpiFunctions find_dpi_functions() {
    DpiFunctions functions;
    functions.set_process_dpi_awareness_context =
        find_function<decltype(functions.set_process_dpi_awareness_context)>(L"user32.dll",
                                                                            "SetProcessDpiAwarenessContext");
    functions.set_process_dpi_awareness =
        find_function<decltype(functions.set_process_dpi_awareness)>(L"shcore.dll", "SetProcessDpiAwareness");
    functions.set_process_dpi_aware =
        find_function<decltype(functions.set_process_dpi_aware)>(L"user32.dll", "SetProcessDPIAware");
    return functions;
}

DpiAwareness make_process_dpi_aware(const DpiFunctions& functions) {
    // Once the context function exists, the older functions are never tried, even when both
    // context calls fail.
    if (functions.set_process_dpi_awareness_context != nullptr) {
        if (functions.set_process_dpi_awareness_context(per_monitor_v2_context)) return DpiAwareness::per_monitor_v2;
        if (functions.set_process_dpi_awareness_context(per_monitor_context)) return DpiAwareness::per_monitor;
        return DpiAwareness::unchanged;
    }
    if (functions.set_process_dpi_awareness != nullptr) {
        // SUCCEEDED counts any non-negative HRESULT as success.
        return SUCCEEDED(functions.set_process_dpi_awareness(process_per_monitor_dpi_aware))
                   ? DpiAwareness::per_monitor_shcore
                   : DpiAwareness::unchanged;
    }
    if (functions.set_process_dpi_aware != nullptr) {
        return functions.set_process_dpi_aware() ? DpiAwareness::system : DpiAwareness::unchanged;
    }
    return DpiAwareness::unchanged;
}

}  // namespace brenvale::win32
