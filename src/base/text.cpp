/*
 * Converts between UTF-16, UTF-8 and native path text, and trims Unicode white space. UTF-8 input
 * is decoded by next_code_point and UTF-8 output is encoded by append_utf8. Ill-formed input in
 * either direction becomes U+FFFD instead of an error.
 */
#include "base/text.h"

#include <cstdint>


namespace brenvale {
namespace {

constexpr char32_t replacement_character = 0xFFFD;

// Encodes one code point in 1 to 4 bytes chosen by range: U+00E9 becomes C3 A9. Callers here pass
// code points no higher than U+10FFFF.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Decodes one UTF-8 sequence at `pos`, advancing it; an invalid sequence yields U+FFFD
// and advances over its maximal valid prefix, as the Unicode standard recommends.
char32_t next_code_point(std::string_view bytes, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    const std::uint8_t lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    int length = 0;
    char32_t c = 0;
    // These bounds apply to the second byte only. Narrowing them for E0, ED, F0 and F4 refuses
    // overlong forms, surrogates and values above U+10FFFF.
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    // Continuation bytes, C0, C1 and bytes from F5 up take the last branch: one byte, one U+FFFD.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        c = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        c = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        c = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        ++pos;
        return replacement_character;
    }
    std::size_t i = pos + 1;
    for (int k = 1; k < length; ++k, ++i) {
        if (i >= bytes.size()) {
            // A sequence cut off by the end of the text gives one U+FFFD and ends the input.
            pos = i;
            return replacement_character;
        }
        const std::uint8_t b = byte(i);
        const std::uint8_t lo = k == 1 ? low : 0x80;
        const std::uint8_t hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) {
            // pos stops on the offending byte, so that byte is decoded again as the start of the
            // next sequence: E2 82 41 gives U+FFFD, then A.
            pos = i;
            return replacement_character;
        }
        c = (c << 6) | (b & 0x3F);
    }
    pos = i;
    return c;
}

}  // namespace

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // A high and a low surrogate combine: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // U+1F600.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            append_utf8(out, replacement_character);
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const char32_t c = next_code_point(text, pos);
        // The reverse split: U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00.
        // next_code_point never returns a surrogate, so a single unit below 0x10000 is never half
        // a pair.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string sanitize_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) {
        append_utf8(out, next_code_point(bytes, pos));
    }
    return out;
}

// Overloads on the path's native character type: UTF-16 on Windows, bytes elsewhere.
namespace {
// path.native() selects one overload on each platform and the other goes unused, hence
// maybe_unused.
[[maybe_unused]] std::string native_text(const std::wstring& wide) { return utf16_to_utf8(std::u16string(wide.begin(), wide.end())); }
[[maybe_unused]] std::string native_text(const std::string& bytes) { return sanitize_utf8(bytes); }

[[maybe_unused]] void to_native(std::string_view text, std::wstring& wide) {
    const std::u16string units = utf8_to_utf16(text);
    wide.assign(units.begin(), units.end());
}
[[maybe_unused]] void to_native(std::string_view text, std::string& bytes) { bytes.assign(text); }
}  // namespace

std::string path_text(const std::filesystem::path& path) { return native_text(path.native()); }

std::filesystem::path path_from_utf8(std::string_view text) {
    std::filesystem::path::string_type native;
    to_native(text, native);
    return std::filesystem::path(std::move(native));
}

bool is_unicode_white_space(char32_t c) {
    switch (c) {
        case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0020:
        case 0x0085: case 0x00A0: case 0x1680: case 0x2028: case 0x2029: case 0x202F:
        case 0x205F: case 0x3000:
            return true;
        default:
            // U+2000 to U+200A are the remaining White_Space characters.
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::string_view trim_white_space(std::string_view utf8_text) {
    // first keeps the text's size as a mark that no non-white character has been seen; last is the
    // end of the latest such code point.
    std::size_t first = utf8_text.size();
    std::size_t last = 0;
    for (std::size_t pos = 0; pos < utf8_text.size();) {
        const std::size_t start = pos;
        // Decoding whole code points lets multi-byte white space such as U+3000 be trimmed. An
        // invalid byte decodes to U+FFFD, which is not white space and so is kept.
        const char32_t c = next_code_point(utf8_text, pos);
        if (!is_unicode_white_space(c)) {
            if (first == utf8_text.size()) first = start;
            last = pos;
        }
    }
    if (first == utf8_text.size()) return {};
    // "  a b " gives first 2 and last 5, so the result is "a b".
    return utf8_text.substr(first, last - first);
}

bool is_blank(std::string_view utf8_text) { return trim_white_space(utf8_text).empty(); }

}  // namespace brenvale
