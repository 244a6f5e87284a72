// JSON sent to the page: compact, keys in field order, standard escapes, UTF-8 unchanged.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvale {

using Json = nlohmann::ordered_json;

// Copying, comparing or writing a parsed value recurses once per level of nesting, so text
// nested deeper than this is refused before it is parsed; no message of ours comes near it.
inline constexpr std::size_t MAX_JSON_DEPTH = 512;

// Compact text; an invalid UTF-8 sequence in a string becomes U+FFFD instead of throwing.
[[nodiscard]] std::string to_json_text(const Json& value);

// True when arrays and objects in `text` nest deeper than `limit` levels. Only brackets outside
// strings count; the text need not be valid JSON.
[[nodiscard]] bool nests_deeper_than(std::string_view text, std::size_t limit);

// Parses JSON text; nothing when the text is not JSON or nests deeper than MAX_JSON_DEPTH.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text);

}  // namespace brenvale
