// The native half of the script bridge: the messages that the page's bridge object sends
// (bridge.js), the reply envelope it reads, and the listeners that events go to.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "base/json.h"

namespace brenvale {

// A command addressed to the program.
struct InvokeRequest {
    std::string command;
    Json arguments;
};

// A subscription to an event; the page chooses the listener's number.
struct ListenRequest {
    std::string event;
    std::int64_t listener = 0;
};

struct UnlistenRequest {
    std::int64_t listener = 0;
};

// One of the shell's own window operations ("minimize", "close", "start_dragging", "set_size").
struct WindowRequest {
    std::string operation;
    Json arguments;
};

using BridgeRequest = std::variant<InvokeRequest, ListenRequest, UnlistenRequest, WindowRequest>;

// Reads one message of the page's bridge object; anything else is an error.
[[nodiscard]] Result<BridgeRequest> parse_bridge_message(std::string_view text);

// The shell operation that the permission set must hold for the request; empty for the
// program's own commands, which need none.
[[nodiscard]] std::string required_permission(const BridgeRequest& request);

// The text that settles the page's promise: {"ok":…,"value":…} around an answer that is
// already JSON text. The page reads it with JSON.parse.
[[nodiscard]] std::string reply_envelope(bool ok, std::string_view json_value);

// Who listens to which event, in the order they subscribed.
class EventListeners {
public:
    void add(std::string event, std::int64_t listener);
    void remove(std::int64_t listener);
    void clear();
    [[nodiscard]] std::vector<std::int64_t> of(std::string_view event) const;

private:
    std::vector<std::pair<std::string, std::int64_t>> listeners_;
};

}  // namespace brenvale
