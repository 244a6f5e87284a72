// Text conversions shared by every module; the only place where UTF-16 and path bytes become UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace brenvale {

// UTF-16 read as Unicode, each unpaired surrogate replaced by U+FFFD.
[[nodiscard]] std::string utf16_to_utf8(std::u16string_view text);

// UTF-8 to UTF-16; each invalid sequence becomes U+FFFD.
[[nodiscard]] std::u16string utf8_to_utf16(std::string_view text);

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
[[nodiscard]] std::string sanitize_utf8(std::string_view bytes);

// A path as text: its UTF-16 form on Windows, its bytes on other systems, read as above.
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// A path from UTF-8 text (the page's and the registry's form).
[[nodiscard]] std::filesystem::path path_from_utf8(std::string_view text);

// The characters with the Unicode White_Space property.
[[nodiscard]] bool is_unicode_white_space(char32_t c);

// True when the UTF-8 text holds nothing but White_Space characters (or nothing).
[[nodiscard]] bool is_blank(std::string_view utf8_text);

// The UTF-8 text without White_Space characters at either end.
[[nodiscard]] std::string_view trim_white_space(std::string_view utf8_text);

}  // namespace brenvale
