/*
 * Writes and parses JSON, and refuses text nested too deep before the parser sees it.
 */
#include "base/json.h"

namespace brenvale {

std::string to_json_text(const Json& value) {
    // Indent -1 gives compact text, and false keeps non-ASCII UTF-8 as it is.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
            }
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            // "[[1]]" with limit 1 reaches depth 2 at the second bracket and returns true at once.
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            // A closer at depth zero is ignored rather than driving the count below zero.
            --depth;
        }
    }
    return false;
}

std::optional<Json> parse_json(std::string_view text) {
    if (nests_deeper_than(text, MAX_JSON_DEPTH)) return std::nullopt;
    // With exceptions off, bad text yields a discarded value instead of a throw.
    Json parsed = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (parsed.is_discarded()) return std::nullopt;
    return parsed;
}

}  // namespace brenvale
