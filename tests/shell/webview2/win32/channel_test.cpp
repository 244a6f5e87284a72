/*
 * Tests the channel between native code and the page. parse_channel_message must accept only an
 * object with an integer id and a string message. reply_message and event_message must wrap their
 * texts as JSON strings. asset_key names assets only for the exact http origin with no port, and
 * asset_response serves the page with a one-line policy header whose nonce matches the page's.
 */
#include "shell/webview2/channel.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"

namespace brenvale::webview2 {
namespace {

TEST(ChannelMessage, ReadsTheNumberAndTheBridgeMessage) {
    auto message = parse_channel_message(R"({"id":7,"message":"{\"kind\":\"listen\"}"})");
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(message->id, 7);
    EXPECT_EQ(message->message, R"({"kind":"listen"})");

    // Each rejected text breaks one rule: not JSON at all, not an object, an id that is a string
    // or a fraction, a missing id or message, or a message that is an object rather than a string.
    for (std::string_view broken : {"", "not json", "[]", R"({"id":"7","message":"x"})", R"({"id":1.5,"message":"x"})",
                                    R"({"message":"x"})", R"({"id":7})", R"({"id":7,"message":{}})"}) {
        EXPECT_FALSE(parse_channel_message(broken).has_value()) << broken;
    }
}

TEST(ChannelMessage, RepliesAndEventsCarryTheirTextsAsJsonStrings) {
    // Quotes, backslashes and script-like text stay inside the string.
    EXPECT_EQ(reply_message(3, R"({"ok":true,"value":"a\"b"})"),
              R"({"reply":3,"text":"{\"ok\":true,\"value\":\"a\\\"b\"}"})");
    EXPECT_EQ(event_message(2, R"({"pct":5,"label":"</script>…"})"),
              R"({"listener":2,"payload":"{\"pct\":5,\"label\":\"</script>…\"}"})");
}

// The query and fragment are dropped from the key; a bare origin with no path, a longer host that
// merely starts with the app's name, an explicit port, https, and the origin appearing only inside
// another URL's path all give no key.
TEST(AssetKey, OnlyTheAppsOwnOriginNamesAnAsset) {
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"http://brenvale-setup.localhost/index.html", "/index.html"},
        {"http://brenvale-setup.localhost/index.html?reload=1#top", "/index.html"},
        {"http://brenvale-setup.localhost/", "/"},
        {"http://brenvale-setup.localhost", std::nullopt},
        {"http://brenvale-setup.localhost.example.com/index.html", std::nullopt},
        {"http://brenvale-setup.localhost:8080/index.html", std::nullopt},
        {"https://brenvale-setup.localhost/index.html", std::nullopt},
        {"http://example.com/http://brenvale-setup.localhost/index.html", std::nullopt},
    };
    for (const auto& [uri, key] : cases) EXPECT_EQ(asset_key(uri), key) << uri;
}

// Each call yields the next number, starting at 11, so the first nonce drawn for a response is 11;
// every asset_response below gets a fresh source.
NonceSource counting_nonces() {
    return [next = std::uint64_t{11}]() mutable -> Result<std::uint64_t> { return next++; };
}

TEST(AssetResponse, ThePageComesWithItsCompletedPolicyAsAHeader) {
    const AppContext context = compiled_app_context();
    const AssetResponse page = asset_response(context, "http://brenvale-setup.localhost/index.html", counting_nonces());
    EXPECT_EQ(page.status, 200);
    const std::string policy_prefix = "\r\nContent-Security-Policy: ";
    ASSERT_TRUE(page.headers.starts_with("Content-Type: text/html")) << page.headers;
    const auto policy_at = page.headers.find(policy_prefix);
    ASSERT_NE(policy_at, std::string::npos) << page.headers;
    const std::string policy = page.headers.substr(policy_at + policy_prefix.size());
    // No CR or LF after the prefix means the policy is the last header and fits on a single line.
    EXPECT_EQ(policy.find_first_of("\r\n"), std::string::npos);
    // The nonce in the policy is the one written into the page's style element.
    EXPECT_NE(policy.find("'nonce-11'"), std::string::npos) << policy;
    EXPECT_NE(page.body.find("nonce=\"11\""), std::string::npos);
    EXPECT_NE(policy.find("'sha256-"), std::string::npos) << policy;

    // A path unknown on the app's own origin and a foreign origin both get an empty 404 without
    // the policy header.
    for (std::string_view uri : {"http://brenvale-setup.localhost/missing.js", "http://example.com/index.html"}) {
        const AssetResponse missing = asset_response(context, uri, counting_nonces());
        EXPECT_EQ(missing.status, 404) << uri;
        EXPECT_TRUE(missing.body.empty());
        EXPECT_EQ(missing.headers.find("Content-Security-Policy"), std::string::npos);
    }
}

}  // namespace
}  // namespace brenvale::webview2
