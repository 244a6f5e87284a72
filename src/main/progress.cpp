/*
 * Turns one progress point into its JSON record and emits it to the page under the given event
 * name.
 */
#include "main/progress.h"

namespace brenvale {

std::string progress_json(const Progress& progress) {
    Json json;
    json["pct"] = progress.pct;
    json["label"] = progress.label;
    return to_json_text(json);
}

void emit_progress(AppHandle& app, std::string_view event, std::int32_t pct, std::string_view label) {
    // An invalid event name sends nothing, the same silence as a failed emit.
    if (!is_valid_event_name(event)) return;
    (void)app.emit(event, progress_json(Progress{pct, std::string(label)}));
}

}  // namespace brenvale
