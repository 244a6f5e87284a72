// Errors as values: every fallible operation returns Result<T>, never throws across a module.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace brenvale {

struct Error {
    enum class Kind { os, reason };

    Kind kind = Kind::reason;
    int os_code = 0;      // meaningful for Kind::os only
    std::string message;  // the system's message (os) or the whole reason
    std::string prefix;   // a context such as "i/o error: ", empty by default

    static Error os(int code, std::string system_message);
    static Error reason(std::string text);

    // The same error, shown under a context: "i/o error: <message> (os error <code>)".
    [[nodiscard]] Error with_prefix(std::string_view context) const;
};

// The one place where an error becomes the text that reaches the page.
[[nodiscard]] std::string display_text(const Error& error);

template <class T = void>
using Result = std::expected<T, Error>;

[[nodiscard]] inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

}  // namespace brenvale
