// JSON sent to the page: compact, keys in field order, standard escapes, UTF-8 unchanged.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brenvale {

using Json = nlohmann::ordered_json;

// Compact text; an invalid UTF-8 sequence in a string becomes U+FFFD instead of throwing.
[[nodiscard]] std::string to_json_text(const Json& value);

// Parses JSON text; nothing when the text is not JSON.
[[nodiscard]] std::optional<Json> parse_json(std::string_view text);

}  // namespace brenvale
