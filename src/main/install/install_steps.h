// The three steps that the install engine places but others build: the web-view runtime, the
// shortcuts and the registration. Injected, so that the engine can be run against fakes.
#pragma once

#include <filesystem>
#include <functional>

#include "base/error.h"

namespace brenvale {

struct InstallSteps {
    // Makes sure the WebView2 runtime is present, emitting its own progress; never fails.
    std::function<void()> ensure_webview2_runtime;
    // Emits 70 and creates the Start-menu and, when asked, the desktop shortcut; never fails.
    std::function<void(const std::filesystem::path& install_dir, bool desktop_shortcut)> create_shortcuts;
    // Emits 85 and writes the URL scheme and the installed-programs entry.
    std::function<Result<void>(const std::filesystem::path& install_dir)> register_app;
};

}  // namespace brenvale
