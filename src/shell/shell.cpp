/*
 * Implements the Responder that settles one page call, plus the event-name check. resolve and
 * reject pass the result to the stored reply once. A moved-from or settled responder holds no
 * reply, so its destructor does nothing.
 */
#include "shell/shell.h"

#include <utility>

namespace brenvale {

Responder::Responder(std::string command, Reply reply) : command_(std::move(command)), reply_(std::move(reply)) {}

Responder::Responder(Responder&& other) noexcept
    : command_(std::move(other.command_)), reply_(std::exchange(other.reply_, nullptr)) {}

Responder& Responder::operator=(Responder&& other) noexcept {
    if (this != &other) {
        // The call this responder still holds is rejected before it is replaced.
        if (reply_) settle(false, to_json_text(Json("Command " + command_ + " not found")));
        command_ = std::move(other.command_);
        reply_ = std::exchange(other.reply_, nullptr);
    }
    return *this;
}

Responder::~Responder() {
    if (reply_) settle(false, to_json_text(Json("Command " + command_ + " not found")));
}

void Responder::resolve(std::string json) && { settle(true, std::move(json)); }

void Responder::reject(std::string json) && { settle(false, std::move(json)); }

void Responder::settle(bool ok, std::string json) {
    if (!reply_) return;
    // The reply is cleared before it is called, so a second settle, even one reached from inside
    // the reply, returns at once.
    Reply reply = std::exchange(reply_, nullptr);
    reply(ok, std::move(json));
}

bool is_valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '/' || c == ':' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace brenvale
