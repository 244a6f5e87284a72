/*
 * Turns the page's numbered channel messages into bridge text, wraps replies and events as JSON
 * for the page, and answers requests to the app's origin from the embedded assets. asset_response
 * uses the rest: is_own_address gates asset_key, whose path goes to serve_asset, and any failure
 * becomes a plain-text 404.
 */
#include "shell/webview2/channel.h"

#include "base/json.h"

namespace brenvale::webview2 {
namespace {

// Callers check is_own_address first, so the prefix removed is the origin: ORIGIN +
// "/app.js?v=2#top" gives "/app.js", with its leading slash kept.
std::string_view path_of(std::string_view uri) {
    uri.remove_prefix(ORIGIN.size());
    return uri.substr(0, uri.find_first_of("?#"));
}

}  // namespace

Result<ChannelMessage> parse_channel_message(std::string_view text) {
    const auto parsed = parse_json(text);
    if (!parsed) return fail(Error::reason("malformed channel message"));
    const Json& message = *parsed;
    // Both fields must exist with the right JSON kinds, so an id of 1.5, or a message that is an
    // object, fails just as malformed text does.
    if (!message.is_object() || !message.contains("id") || !message["id"].is_number_integer() ||
        !message.contains("message") || !message["message"].is_string()) {
        return fail(Error::reason("malformed channel message"));
    }
    return ChannelMessage{message["id"].get<std::int64_t>(), message["message"].get<std::string>()};
}

std::string reply_message(std::int64_t id, std::string_view reply_text) {
    Json message = Json::object();
    message["reply"] = id;
    message["text"] = std::string(reply_text);
    return to_json_text(message);
}

std::string event_message(std::int64_t listener, std::string_view payload_json) {
    Json message = Json::object();
    message["listener"] = listener;
    message["payload"] = std::string(payload_json);
    return to_json_text(message);
}

bool is_own_address(std::string_view uri) {
    // Requiring the slash keeps a longer host that only begins with the same text, and the bare
    // origin with no path, from counting as the app's.
    return uri.starts_with(ORIGIN) && uri.size() > ORIGIN.size() && uri[ORIGIN.size()] == '/';
}

std::optional<std::string> asset_key(std::string_view uri) {
    if (!is_own_address(uri)) return std::nullopt;
    return std::string(path_of(uri));
}

AssetResponse asset_response(const AppContext& context, std::string_view uri, const NonceSource& next_nonce) {
    const auto key = asset_key(uri);
    auto served = key ? serve_asset(context, *key, next_nonce) : fail(Error::reason("not an address of the app"));
    if (!served) {
        return AssetResponse{.status = 404, .reason = "Not Found", .body = {},
                             .headers = "Content-Type: text/plain; charset=utf-8"};
    }
    std::string headers = "Content-Type: " + served->mime_type;
    if (served->content_security_policy) headers += "\r\nContent-Security-Policy: " + *served->content_security_policy;
    return AssetResponse{.status = 200, .reason = "OK", .body = std::move(served->body), .headers = std::move(headers)};
}

}  // namespace brenvale::webview2
