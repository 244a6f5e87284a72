/*
 * Turns one text message from the page into a typed request, names the permission that request
 * needs, builds the reply text, and records which listener numbers follow which events.
 * parse_bridge_message rejects deep nesting before parsing, then dispatches on the "kind" field to
 * the fields that kind must carry. A missing or mistyped field, or an unknown kind, is an error.
 * EventListeners is a flat list of event and listener pairs in which each listener number appears
 * at most once.
 */
#include "shell/bridge.h"

#include <algorithm>

#include "shell/shell.h"

namespace brenvale {
namespace {

// Fails when the key is absent or its value is not a JSON string, naming the key in the message.
Result<std::string> text_field(const Json& message, const char* key) {
    auto found = message.find(key);
    if (found == message.end() || !found->is_string()) {
        return fail(Error::reason(std::string("bridge message without text \"") + key + "\""));
    }
    return found->get<std::string>();
}

Result<std::int64_t> listener_field(const Json& message) {
    auto found = message.find("listener");
    // A string such as "3" fails; the value must be a JSON integer.
    if (found == message.end() || !found->is_number_integer()) {
        return fail(Error::reason("bridge message without a listener number"));
    }
    return found->get<std::int64_t>();
}

// A missing "args" becomes null rather than an error, so arguments are optional for both invoke
// and window requests.
Json arguments_field(const Json& message) {
    auto found = message.find("args");
    return found == message.end() ? Json(nullptr) : *found;
}

}  // namespace

Result<BridgeRequest> parse_bridge_message(std::string_view text) {
    // Said apart from malformed text, so that the page's author learns why.
    if (nests_deeper_than(text, MAX_JSON_DEPTH)) {
        return fail(Error::reason("bridge message nests deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels"));
    }
    auto parsed = parse_json(text);
    // A parse failure and valid JSON that is not an object get the same error.
    if (!parsed || !parsed->is_object()) return fail(Error::reason("bridge message is not a JSON object"));
    const Json& message = *parsed;
    auto kind = text_field(message, "kind");
    if (!kind) return fail(kind.error());

    if (*kind == "invoke") {
        auto command = text_field(message, "command");
        if (!command) return fail(command.error());
        return InvokeRequest{std::move(*command), arguments_field(message)};
    }
    if (*kind == "listen") {
        auto event = text_field(message, "event");
        if (!event) return fail(event.error());
        // The event name is checked here, before any listener is recorded under it.
        if (!is_valid_event_name(*event)) return fail(Error::reason("invalid event name"));
        auto listener = listener_field(message);
        if (!listener) return fail(listener.error());
        return ListenRequest{std::move(*event), *listener};
    }
    if (*kind == "unlisten") {
        auto listener = listener_field(message);
        if (!listener) return fail(listener.error());
        return UnlistenRequest{*listener};
    }
    if (*kind == "window") {
        auto operation = text_field(message, "operation");
        if (!operation) return fail(operation.error());
        return WindowRequest{std::move(*operation), arguments_field(message)};
    }
    return fail(Error::reason("unknown bridge message kind \"" + *kind + "\""));
}

// Window operations are not checked here; "minimize" simply requires "window:minimize" in the
// permission set.
std::string required_permission(const BridgeRequest& request) {
    struct Visitor {
        std::string operator()(const InvokeRequest&) const { return {}; }
        std::string operator()(const ListenRequest&) const { return "event:listen"; }
        std::string operator()(const UnlistenRequest&) const { return "event:unlisten"; }
        std::string operator()(const WindowRequest& window) const { return "window:" + window.operation; }
    };
    return std::visit(Visitor{}, request);
}

// The value is inserted as it is, so it must already be JSON text; (true, "42") gives
// {"ok":true,"value":42}, and an empty value becomes null.
std::string reply_envelope(bool ok, std::string_view json_value) {
    std::string text = ok ? R"({"ok":true,"value":)" : R"({"ok":false,"value":)";
    text += json_value.empty() ? "null" : json_value;
    text += '}';
    return text;
}

void EventListeners::add(std::string event, std::int64_t listener) {
    // Removing first keeps each listener number on one event: listening again with number 5 moves
    // it instead of adding a second entry.
    remove(listener);
    listeners_.emplace_back(std::move(event), listener);
}

void EventListeners::remove(std::int64_t listener) {
    // Drops every entry with this number, whatever its event; an unknown number changes nothing.
    std::erase_if(listeners_, [listener](const auto& entry) { return entry.second == listener; });
}

void EventListeners::clear() { listeners_.clear(); }

// Returns the matching listener numbers in the order they were added; the result is empty when
// nobody listens.
std::vector<std::int64_t> EventListeners::of(std::string_view event) const {
    std::vector<std::int64_t> found;
    for (const auto& [name, listener] : listeners_) {
        if (name == event) found.push_back(listener);
    }
    return found;
}

}  // namespace brenvale
