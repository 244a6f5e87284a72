// The install engine: closes a running copy, clears the old folder, unpacks the embedded app,
// leaves the uninstaller beside it, then runs the shortcut and registration steps.
#pragma once

#include <chrono>
#include <span>
#include <string>

#include "base/error.h"
#include "main/install/install_steps.h"
#include "platform/platform.h"
#include "shell/shell.h"

namespace brenvale {

inline constexpr int CLEAR_ATTEMPTS = 15;
inline constexpr std::chrono::milliseconds CLEAR_RETRY_DELAY{200};

// Installs `payload` (the embedded APP_PAYLOAD in production) for the current user and returns
// the installed executable's path as text. Only creating the install folder, the extraction
// and the registration end it with an error; every other step's failure is dropped.
[[nodiscard]] Result<std::string> run_install(AppHandle& app, const Platform& platform, bool desktop_shortcut,
                                              const InstallSteps& steps, std::span<const std::uint8_t> payload);

}  // namespace brenvale
