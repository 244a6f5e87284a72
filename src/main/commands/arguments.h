// The decoding of the long commands' arguments, with the texts that the page shows when an
// argument is missing or of the wrong type.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "shell/shell.h"

namespace brenvale {

// The boolean under `key` (matched exactly) of the call's argument object. Fails with
// "invalid args `<key>` for command `<command>`: <message>", the message naming a missing
// key (also when the arguments are no object), a raw-bytes payload, or the value found in
// place of a boolean (see `describe_json_value`).
[[nodiscard]] Result<bool> bool_argument(const CallArguments& arguments, std::string_view command,
                                         std::string_view key);

// How a decoding error names an unexpected value: `null`, `boolean true`, `integer 1`,
// `floating point 1.5`, `string "yes"` (the text written as a JSON string), `sequence`, `map`.
[[nodiscard]] std::string describe_json_value(const Json& value);

}  // namespace brenvale
