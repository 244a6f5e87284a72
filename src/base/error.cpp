/*
 * Builds Error values and the text shown for them.
 */
#include "base/error.h"

namespace brenvale {

Error Error::os(int code, std::string system_message) {
    return Error{Kind::os, code, std::move(system_message), {}};
}

Error Error::reason(std::string text) { return Error{Kind::reason, 0, std::move(text), {}}; }

Error Error::with_prefix(std::string_view context) const {
    Error copy = *this;
    // Inserting at the front puts the newest context first: "a: " and then "b: " give "b: a: ".
    copy.prefix.insert(0, context);
    return copy;
}

std::string display_text(const Error& error) {
    std::string text = error.prefix + error.message;
    if (error.kind == Error::Kind::os) {
        text += " (os error " + std::to_string(error.os_code) + ")";
    }
    return text;
}

}  // namespace brenvale
