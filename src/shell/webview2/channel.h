// How the page and the program talk over the web view's message channel. The page's bridge
// object expects a channel whose postMessage returns a promise of the reply text; the web view
// only carries one-way messages, so a small script put in front of the bridge numbers each
// message and settles its promise when the reply with that number comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "shell/app_context.h"
#include "shell/page_serving.h"

namespace brenvale::webview2 {

// The page's origin: the app's own host, never looked up on the network, since every request
// to it is answered from the embedded assets.
inline constexpr std::string_view ORIGIN = "http://brenvale-setup.localhost";

// Runs at document creation, before the bridge script (channel.js, embedded at build time).
[[nodiscard]] std::string_view channel_script();

// One numbered message of the page: {"id":N,"message":"<bridge message text>"}.
struct ChannelMessage {
    std::int64_t id = 0;
    std::string message;
};
[[nodiscard]] Result<ChannelMessage> parse_channel_message(std::string_view text);

// What the program posts back, as JSON: the reply to message N, or an event for one listener.
// The texts travel as JSON strings and are read with JSON.parse by the bridge, never run.
[[nodiscard]] std::string reply_message(std::int64_t id, std::string_view reply_text);
[[nodiscard]] std::string event_message(std::int64_t listener, std::string_view payload_json);

// True for an address of the app's own origin (the origin itself followed by "/").
[[nodiscard]] bool is_own_address(std::string_view uri);

// The asset key that a request for `uri` names ("/index.html"); nothing for other origins.
[[nodiscard]] std::optional<std::string> asset_key(std::string_view uri);

// The response to a request of the web view: status, body and the header lines in the form
// the web view takes them ("Name: value" lines joined by CR LF).
struct AssetResponse {
    int status = 200;
    std::string reason;
    std::string body;
    std::string headers;
};
[[nodiscard]] AssetResponse asset_response(const AppContext& context, std::string_view uri,
                                           const NonceSource& next_nonce);

}  // namespace brenvale::webview2
