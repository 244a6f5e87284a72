// The WebView2 runtime step of the install: a presence test through the runtime's updater
// client key and, when it is missing, Microsoft's evergreen bootstrapper downloaded, checked
// and started. Best effort: nothing in it can fail the install.
#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace brenvale {

inline constexpr std::string_view WEBVIEW2_CLIENT_KEY =
    R"(Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5})";
inline constexpr std::string_view BOOTSTRAPPER_LINK = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";
inline constexpr std::string_view BOOTSTRAPPER_FILE_NAME = "MicrosoftEdgeWebview2Setup.exe";
inline constexpr std::string_view BOOTSTRAPPER_SIGNER = "Microsoft Corporation";
inline constexpr std::string_view WEBVIEW2_PROGRESS_LABEL = "Installing the Microsoft WebView2 runtime\u2026";
inline constexpr int RUNTIME_WAIT_TESTS = 60;
inline constexpr std::chrono::seconds RUNTIME_WAIT_SLEEP{2};

// True when one of the runtime's three registry places holds a version other than blank or
// "0.0.0.0". Never fails: an error only means that place does not count.
[[nodiscard]] bool webview2_installed(Registry& registry);

// The whole step, on the calling thread; the page sees it only through its progress events.
void ensure_webview2_runtime(AppHandle& app, const Platform& platform);

}  // namespace brenvale
