#include "main/install/entry_path.h"

namespace brenvale {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

bool is_rooted_name(std::string_view name) {
    if (name.empty()) return false;
    // A separator first also covers UNC ("\\server\share") and device ("\\?\", "\\.\") forms.
    if (is_separator(name.front())) return true;
    return name.size() >= 2 && is_ascii_letter(name[0]) && name[1] == ':';
}

std::optional<std::vector<std::string>> resolve_below(std::string_view name, std::vector<std::string> base) {
    if (is_rooted_name(name)) return std::nullopt;
    std::vector<std::string> kept = std::move(base);
    while (!name.empty()) {
        std::size_t end = 0;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view part = name.substr(0, end);
        name.remove_prefix(end < name.size() ? end + 1 : end);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (kept.empty()) return std::nullopt;
            kept.pop_back();
            continue;
        }
        kept.emplace_back(part);
    }
    return kept;
}

std::optional<std::vector<std::string>> entry_path_parts(std::string_view raw_name) {
    if (raw_name.find('\0') != std::string_view::npos) return std::nullopt;
    return resolve_below(raw_name);
}

bool is_directory_name(std::string_view name) { return !name.empty() && is_separator(name.back()); }

}  // namespace brenvale
