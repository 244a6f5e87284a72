// The quick command `launch_app`: starts the installed app and lets it run on its own.
#pragma once

#include "base/error.h"
#include "platform/platform.h"

namespace brenvale {

// Starts the installed executable with no arguments (its quoted path is the whole command
// line) and releases the child at once; the start's OS error on failure.
[[nodiscard]] Result<void> launch_app(const Platform& platform);

}  // namespace brenvale
