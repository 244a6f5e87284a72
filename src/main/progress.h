// Progress events: the record that the page shows as its bar, percentage and status line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/shell.h"

namespace brenvale {

inline constexpr std::string_view INSTALL_PROGRESS = "install_progress";
inline constexpr std::string_view UNINSTALL_PROGRESS = "uninstall_progress";

struct Progress {
    std::int32_t pct = 0;
    std::string label;
};

// {"pct":…,"label":…}, compact, keys in that order.
[[nodiscard]] std::string progress_json(const Progress& progress);

// Sends one progress point to the page; every failure is dropped without a word.
void emit_progress(AppHandle& app, std::string_view event, std::int32_t pct, std::string_view label);

}  // namespace brenvale
