// Finding and starting the WebView2 runtime from its own registration, without Microsoft's
// loader library: the runtime's client-state entry names its folder, whose
// EmbeddedBrowserWebView.dll creates the environment.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "shell/webview2/com.h"

namespace brenvale::webview2 {

// The stable runtime's client-state key, under the current user and the machine.
inline constexpr const wchar_t* CLIENT_STATE_KEY =
    L"SOFTWARE\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

// What the user is told, in the dialog and on the standard error stream, when there is none.
inline constexpr const char* MISSING_RUNTIME_MESSAGE =
    "Could not find the WebView2 Runtime for this user. Install it from "
    "https://developer.microsoft.com/microsoft-edge/webview2/ and start Brenvale Setup again.";

// The runtime folders that the registration names, current user first, then the machine (its
// 32-bit view, where the machine-wide runtime registers, then the native one).
[[nodiscard]] std::vector<std::filesystem::path> registered_runtime_folders();

// The runtime's DLL for this process's architecture inside a registered folder.
[[nodiscard]] std::filesystem::path runtime_library_path(const std::filesystem::path& folder);

// A loaded runtime library with its environment-creating export. On destruction it is unloaded
// only if its DllCanUnloadNow says so, and otherwise left loaded: the runtime's own threads may
// still be winding down after the web view has closed.
class RuntimeLibrary {
public:
    RuntimeLibrary() = default;
    RuntimeLibrary(HMODULE module, CreateEnvironmentFunction create) : module_(module), create_(create) {}
    RuntimeLibrary(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary& operator=(RuntimeLibrary&& other) noexcept;
    RuntimeLibrary(const RuntimeLibrary&) = delete;
    RuntimeLibrary& operator=(const RuntimeLibrary&) = delete;
    ~RuntimeLibrary();

    [[nodiscard]] CreateEnvironmentFunction create_environment() const { return create_; }

private:
    void release();

    HMODULE module_ = nullptr;
    CreateEnvironmentFunction create_ = nullptr;
};

// The first of the folders whose library loads and has the export; the missing-runtime error
// when none does.
[[nodiscard]] Result<RuntimeLibrary> load_runtime(const std::vector<std::filesystem::path>& folders);

}  // namespace brenvale::webview2
