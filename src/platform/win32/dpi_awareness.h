// Makes the process DPI-aware once at start, so that the window's sizes are logical pixels
// scaled by each monitor's factor. The manifest declares no awareness: this is the one place.
#pragma once

#include <windows.h>

namespace brenvale::win32 {

// Which call of the fallback chain took effect.
enum class DpiAwareness { per_monitor_v2, per_monitor, per_monitor_shcore, system, unchanged };

// The system's functions of the chain; null where the running system lacks one.
struct DpiFunctions {
    BOOL(WINAPI* set_process_dpi_awareness_context)(HANDLE) = nullptr;  // user32
    HRESULT(WINAPI* set_process_dpi_awareness)(int) = nullptr;          // shcore
    BOOL(WINAPI* set_process_dpi_aware)() = nullptr;                    // user32
};

// Each function looked up by name at run time, since older systems lack the newer ones.
[[nodiscard]] DpiFunctions find_dpi_functions();

// SetProcessDpiAwarenessContext with per-monitor v2, then per-monitor; where that function does
// not exist, SetProcessDpiAwareness with per-monitor; where that does not exist either,
// SetProcessDPIAware.
DpiAwareness make_process_dpi_aware(const DpiFunctions& functions = find_dpi_functions());

}  // namespace brenvale::win32
