/*
 * Decodes a boolean argument of a long command and builds the texts the page shows when it cannot.
 * bool_argument checks the payload kind, then the key, then the value's type. It wraps each
 * message through invalid_argument and uses describe_json_value for a value of the wrong type.
 */
#include "main/commands/arguments.h"

namespace brenvale {
namespace {

// Key "k" and command "c" give "invalid args `k` for command `c`: " followed by the message.
Error invalid_argument(std::string_view command, std::string_view key, std::string_view message) {
    std::string text = "invalid args `";
    text.append(key).append("` for command `").append(command).append("`: ").append(message);
    return Error::reason(std::move(text));
}

}  // namespace

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return value.get<bool>() ? "boolean true" : "boolean false";
        case Json::value_t::number_integer:
        // Signed and unsigned integers both read as "integer"; numbers and strings show as their
        // compact JSON text.
        case Json::value_t::number_unsigned: return "integer " + to_json_text(value);
        case Json::value_t::number_float: return "floating point " + to_json_text(value);
        case Json::value_t::string: return "string " + to_json_text(value);
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        case Json::value_t::binary: return "byte array";
        // A discarded value, left only by a failed parse, falls through to "unknown value".
        case Json::value_t::discarded: break;
    }
    return "unknown value";
}

Result<bool> bool_argument(const CallArguments& arguments, std::string_view command, std::string_view key) {
    // The bytes payload is refused before any lookup, since std::get<Json> would throw on it.
    if (std::holds_alternative<RawBytes>(arguments)) {
        std::string message = "command ";
        message.append(command).append(" expected a value for key ").append(key);
        message.append(" but the IPC call used a bytes payload");
        return fail(invalid_argument(command, key, message));
    }
    const Json& object = std::get<Json>(arguments);
    const auto found = object.find(std::string(key));  // end() too when the arguments are no object
    if (found == object.end()) {
        std::string message = "command ";
        message.append(command).append(" missing required key ").append(key);
        return fail(invalid_argument(command, key, message));
    }
    if (!found->is_boolean()) {
        const std::string message = "invalid type: " + describe_json_value(*found) + ", expected a boolean";
        return fail(invalid_argument(command, key, message));
    }
    return found->get<bool>();
}

}  // namespace brenvale
