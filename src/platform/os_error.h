// OS error codes as values. Each layer links its own implementation:
// FormatMessageW on Windows, strerror on the host.
#pragma once

#include "base/error.h"

namespace brenvale {

// The error for an OS code, with the system's message, trailing white space removed.
[[nodiscard]] Error os_error(int code);

// The calling thread's last OS error (GetLastError on Windows, errno on the host).
[[nodiscard]] Error last_os_error();

// Codes that the core names; each layer gives them its own values.
enum class OsCondition { not_found, access_denied };
[[nodiscard]] int os_code(OsCondition condition);

}  // namespace brenvale
