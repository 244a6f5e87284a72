#include "main/install/entry_path.h"

#include <algorithm>
#include <array>

namespace brenvale {
namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Windows opens these as devices in any folder and with any extension ("con.txt", "COM1.dll").
bool is_device_name(std::string_view part) {
    std::string stem(part.substr(0, part.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(), ascii_upper);
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
    if (!stem.starts_with("COM") && !stem.starts_with("LPT")) return false;
    const std::string_view number = std::string_view(stem).substr(3);
    static constexpr std::array<std::string_view, 3> superscripts = {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"};
    return (number.size() == 1 && number[0] >= '0' && number[0] <= '9') ||
           std::find(superscripts.begin(), superscripts.end(), number) != superscripts.end();
}

// Windows refuses these in any file or folder name; the colon would open a stream of another file.
bool is_reserved_character(char c) {
    return (c >= 1 && c <= 31) || std::string_view("<>:\"|?*").find(c) != std::string_view::npos;
}

// A part that Windows would not store under its own name: a device, a name it silently strips
// of trailing dots and blanks, or one holding a character it refuses.
bool is_plain_windows_name(std::string_view part) {
    if (std::any_of(part.begin(), part.end(), is_reserved_character)) return false;
    if (part.back() == '.' || part.back() == ' ') return false;
    return !is_device_name(part);
}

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
    auto parts = resolve_below(raw_name);
    // The same rule on every layer, so that the build's check judges a payload as Windows would.
    if (parts && !std::all_of(parts->begin(), parts->end(), is_plain_windows_name)) return std::nullopt;
    return parts;
}

bool is_directory_name(std::string_view name) { return !name.empty() && is_separator(name.back()); }

}  // namespace brenvale
