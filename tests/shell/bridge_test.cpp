/*
 * Tests how bridge messages from the page are parsed into invoke, listen, unlisten and window
 * requests, which permission each needs, how replies are wrapped, how listeners are tracked and
 * what the compiled app context grants. parse_bridge_message returns a variant read with std::get,
 * and required_permission turns it into a name that the context's permissions check with
 * permits(window label, name).
 */
#include "shell/bridge.h"

#include <gtest/gtest.h>

#include "shell/app_context.h"

namespace brenvale {
namespace {

TEST(BridgeMessages, EachKindIsReadWithItsFields) {
    auto invoke = parse_bridge_message(R"({"kind":"invoke","command":"installer_install","args":{"desktopShortcut":true}})");
    ASSERT_TRUE(invoke.has_value());
    const auto& command = std::get<InvokeRequest>(*invoke);
    EXPECT_EQ(command.command, "installer_install");
    EXPECT_EQ(command.arguments, Json::parse(R"({"desktopShortcut":true})"));
    // An invoke needs no bridge permission, so its required name is empty.
    EXPECT_EQ(required_permission(*invoke), "");

    auto listen = parse_bridge_message(R"({"kind":"listen","event":"install_progress","listener":3})");
    ASSERT_TRUE(listen.has_value());
    EXPECT_EQ(std::get<ListenRequest>(*listen).event, "install_progress");
    EXPECT_EQ(std::get<ListenRequest>(*listen).listener, 3);
    // Listen and unlisten map to fixed event permissions, independent of the event name.
    EXPECT_EQ(required_permission(*listen), "event:listen");

    auto unlisten = parse_bridge_message(R"({"kind":"unlisten","listener":3})");
    ASSERT_TRUE(unlisten.has_value());
    EXPECT_EQ(required_permission(*unlisten), "event:unlisten");

    auto window = parse_bridge_message(R"({"kind":"window","operation":"set_size","args":{"width":1}})");
    ASSERT_TRUE(window.has_value());
    EXPECT_EQ(std::get<WindowRequest>(*window).operation, "set_size");
    // A window request needs "window:" followed by its operation name.
    EXPECT_EQ(required_permission(*window), "window:set_size");
}

TEST(BridgeMessages, AnythingElseIsRefused) {
    // In order: empty text, not JSON, a top-level array, no kind, an unknown kind, a non-string
    // command, an event name with a space, a string listener, a fractional listener and a window
    // request with no operation.
    const std::string_view refused[] = {
        "",
        "not json",
        R"(["invoke"])",
        R"({"command":"x"})",
        R"({"kind":"run","command":"x"})",
        R"({"kind":"invoke","command":7})",
        R"({"kind":"listen","event":"bad name","listener":1})",
        R"({"kind":"listen","event":"ok","listener":"1"})",
        R"({"kind":"unlisten","listener":1.5})",
        R"({"kind":"window"})",
    };
    for (auto text : refused) EXPECT_FALSE(parse_bridge_message(text).has_value()) << text;
}

TEST(BridgeMessages, NestedPastTheLimitAreRefusedBeforeTheyAreRead) {
    // The message object is the first level; its arguments hold the rest.
    const auto invoke_nested = [](std::size_t depth) {
        return R"({"kind":"invoke","command":"installer_install","args":)" + std::string(depth - 1, '[') +
               std::string(depth - 1, ']') + "}";
    };
    // Exactly MAX_JSON_DEPTH levels is still accepted and the arguments arrive as an array.
    const auto at_limit = parse_bridge_message(invoke_nested(MAX_JSON_DEPTH));
    ASSERT_TRUE(at_limit.has_value()) << display_text(at_limit.error());
    EXPECT_TRUE(std::get<InvokeRequest>(*at_limit).arguments.is_array());

    // One level past the limit and a 100000-level message both fail with the same error, whose
    // expected text ties MAX_JSON_DEPTH to 512.
    for (std::size_t depth : {MAX_JSON_DEPTH + 1, std::size_t{100'000}}) {
        const auto refused = parse_bridge_message(invoke_nested(depth));
        ASSERT_FALSE(refused.has_value()) << depth;
        EXPECT_EQ(display_text(refused.error()), "bridge message nests deeper than 512 levels");
    }
}

TEST(BridgeReplies, WrapTheAnswerForJsonParse) {
    // The value text is embedded unchanged after "value":, and empty text becomes null so the
    // envelope stays valid JSON.
    EXPECT_EQ(reply_envelope(true, R"({"mode":"install"})"), R"({"ok":true,"value":{"mode":"install"}})");
    EXPECT_EQ(reply_envelope(false, R"("Command launch not found")"),
              R"({"ok":false,"value":"Command launch not found"})");
    EXPECT_EQ(reply_envelope(true, ""), R"({"ok":true,"value":null})");
}

// of() lists listener numbers for a name in the order they were added.
TEST(EventListeners, DeliverToEveryListenerOfTheNameInOrder) {
    EventListeners listeners;
    listeners.add("install_progress", 1);
    listeners.add("uninstall_progress", 2);
    listeners.add("install_progress", 3);
    EXPECT_EQ(listeners.of("install_progress"), (std::vector<std::int64_t>{1, 3}));
    listeners.remove(1);
    // Adding number 3 under another name moves it, so install_progress no longer lists it once 1
    // is removed.
    listeners.add("uninstall_progress", 3);  // a listener number names one subscription
    EXPECT_TRUE(listeners.of("install_progress").empty());
    EXPECT_EQ(listeners.of("uninstall_progress"), (std::vector<std::int64_t>{2, 3}));
    listeners.clear();
    EXPECT_TRUE(listeners.of("uninstall_progress").empty());
}

TEST(CompiledContext, GrantsThePageOnlyItsWindowOperationsAndEvents) {
    const AppContext context = compiled_app_context();
    ASSERT_TRUE(check_app_context(context).has_value());
    EXPECT_EQ(context.content_security_policy,
              "default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; script-src 'self' "
              "'unsafe-inline'");
    for (auto granted : {"window:minimize", "window:close", "window:start_dragging", "event:listen", "event:unlisten"}) {
        EXPECT_TRUE(context.permissions.permits("main", granted)) << granted;
    }
    for (auto refused : {"window:set_size", "window:set_position", "window:set_decorations", "window:show"}) {
        EXPECT_FALSE(context.permissions.permits("main", refused)) << refused;
    }
    // Permissions are keyed by window label: another label is refused even an operation granted to
    // main.
    EXPECT_FALSE(context.permissions.permits("other", "window:close"));

    const WindowConfig& window = context.window;
    EXPECT_EQ(std::tie(window.label, window.title, window.width, window.height),
              std::make_tuple("main", "Brenvale Setup", 460, 500));
    EXPECT_FALSE(window.decorations || window.resizable || window.maximizable || window.zoom_hotkeys_enabled);
    EXPECT_TRUE(window.center && window.transparent && window.minimizable && window.closable);
    // The page asset carries exactly one script hash.
    ASSERT_EQ(context.find_asset("/index.html")->script_hashes.size(), 1u);
}

}  // namespace
}  // namespace brenvale
