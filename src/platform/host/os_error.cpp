/*
 * Builds OS errors from errno codes with strerror text, and maps portable conditions to errno
 * values.
 */
#include "platform/os_error.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

namespace brenvale {

Error os_error(int code) {
    std::string message = std::strerror(code);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back()))) message.pop_back();
    return Error::os(code, std::move(message));
}

// Reads errno, so it must be called before any other call can change it.
Error last_os_error() { return os_error(errno); }

int os_code(OsCondition condition) {
    switch (condition) {
        case OsCondition::not_found: return ENOENT;
        case OsCondition::access_denied: return EACCES;
    }
    return EINVAL;
}

}  // namespace brenvale
