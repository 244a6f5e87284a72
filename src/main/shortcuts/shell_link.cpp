/*
 * Builds a shortcut's bytes in one growing buffer, each writer appending after the last. Items and
 * blocks that start with a 16-bit size reserve it with begin_sized and fill it with end_sized once
 * their content is appended, so nothing may be appended between an item's end and its patch.
 * make_shell_link reads the target's metadata and canonical path, fills a ShellLinkTarget and
 * hands it to shell_link_bytes. write_shell_link then stores the bytes as a file.
 */
#include "main/shortcuts/shell_link.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace brenvale {
namespace {

// {00021401-0000-0000-C000-000000000046} and {20D04FE0-3AEA-1069-A2D8-08002B30309D} (the
// computer folder), each in the standard GUID byte order.
constexpr std::array<std::uint8_t, 16> link_clsid = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                     0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
constexpr std::array<std::uint8_t, 16> computer_folder_clsid = {0xE0, 0x4F, 0xD0, 0x20, 0xEA, 0x3A, 0x69, 0x10,
                                                                0xA2, 0xD8, 0x08, 0x00, 0x2B, 0x30, 0x30, 0x9D};

// The header's own size, written as its first field: 4 + 16 + 4 + 4 + 24 + 4 + 4 + 4 + 2 + 10 = 76
// bytes from write_link_header.
constexpr std::uint32_t header_size = 0x4C;
// Bits of the header's flags word; write_link_header ORs all four to 0x99, and shell_link_bytes
// writes the sections they announce in that order.
constexpr std::uint32_t has_link_target_id_list = 0x01;
constexpr std::uint32_t has_relative_path = 0x08;
constexpr std::uint32_t has_working_dir = 0x10;
constexpr std::uint32_t is_unicode = 0x80;
// Same value as is_unicode, but it goes into the attributes word, not the flags.
constexpr std::uint32_t file_attribute_normal = 0x80;
constexpr std::uint32_t sw_shownormal = 1;

// An item's type byte; the last path component takes file_item unless the target is a directory,
// every earlier one folder_item.
constexpr std::uint8_t folder_item = 0x31;
constexpr std::uint8_t file_item = 0x32;
constexpr std::uint8_t unicode_name_flag = 0x04;  // 0x35 and 0x36: the primary name is UTF-16
constexpr std::uint16_t folder_attributes = 0x0010;
constexpr std::uint16_t file_attributes = 0x0020;
constexpr std::uint32_t extension_signature = 0xBEEF0004;
constexpr std::uint16_t extension_version = 8;

void put_u8(ByteBuffer& out, std::uint8_t value) { out.push_back(value); }

// Little-endian: 0x1234 appends 0x34, then 0x12.
void put_u16(ByteBuffer& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// Low half first, so 0x11223344 appends 44 33 22 11.
void put_u32(ByteBuffer& out, std::uint32_t value) {
    put_u16(out, static_cast<std::uint16_t>(value));
    put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_zeros(ByteBuffer& out, std::size_t count) { out.insert(out.end(), count, 0); }

void put_bytes(ByteBuffer& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Appends the units with no terminator; callers add the zero unit where a field needs one.
void put_utf16(ByteBuffer& out, std::u16string_view units) {
    for (char16_t unit : units) put_u16(out, unit);
}

// Items and blocks begin with their own 16-bit size: reserve it, then fill it in at the end.
std::size_t begin_sized(ByteBuffer& out) {
    const std::size_t start = out.size();
    put_u16(out, 0);
    return start;
}

// Overwrites the two placeholder bytes at `at` with the low 16 bits of value, low byte first.
void patch_u16(ByteBuffer& out, std::size_t at, std::size_t value) {
    out[at] = static_cast<std::uint8_t>(value);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The size counts the size field itself: a content of 20 bytes after it records 22.
void end_sized(ByteBuffer& out, std::size_t start) { patch_u16(out, start, out.size() - start); }

// Decides how the primary name in a file entry item is stored.
bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Only the first two characters count: "C:foo" has a drive, "/c:" has none.
bool has_drive(std::string_view path) { return path.size() >= 2 && is_drive_letter(path[0]) && path[1] == ':'; }

// The components after the drive (or the root); a drive path is a Windows path wherever it
// is seen, so both of Windows' separators split it.
std::vector<std::string_view> components(std::string_view path) {
    // With a drive, the backslash splits on any host: "C:\Users\a" gives "Users" and "a" even
    // where the preferred separator is "/".
    const bool windows_form = has_drive(path);
    if (windows_form) path.remove_prefix(2);
    const auto is_separator = [&](char c) {
        return c == '/' || c == static_cast<char>(std::filesystem::path::preferred_separator) ||
               (windows_form && c == '\\');
    };
    std::vector<std::string_view> names;
    std::size_t start = 0;
    // i runs one past the end so the last component is flushed; empty pieces from doubled, leading
    // or trailing separators are skipped, so "C:\a\\b\" gives "a" and "b".
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i == path.size() || is_separator(path[i])) {
            if (i > start) names.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return names;
}

// Written inside every file entry item. The long name here is always UTF-16 with a zero unit,
// whichever form the primary name took.
void write_extension_block(ByteBuffer& out, std::u16string_view long_name) {
    const std::size_t start = begin_sized(out);
    put_u16(out, extension_version);
    put_u32(out, extension_signature);
    put_u32(out, 0);  // creation date and time
    put_u32(out, 0);  // access date and time
    put_u16(out, 0x002A);
    put_zeros(out, 4);
    put_utf16(out, long_name);
    put_u16(out, 0);
    put_u16(out, 0x0014);
    end_sized(out, start);
}

}  // namespace

void write_link_header(ByteBuffer& out, std::uint64_t target_size) {
    put_u32(out, header_size);
    put_bytes(out, link_clsid);
    // Any change here must add or drop the matching sections in shell_link_bytes, in the same
    // order.
    put_u32(out, has_link_target_id_list | has_relative_path | has_working_dir | is_unicode);
    put_u32(out, file_attribute_normal);
    put_zeros(out, 3 * 8);  // creation, access and write times
    put_u32(out, static_cast<std::uint32_t>(target_size));
    put_u32(out, 0);  // icon index
    put_u32(out, sw_shownormal);
    put_u16(out, 0);      // hot key
    put_zeros(out, 10);   // reserved 1, 2 and 3
}

void write_root_item(ByteBuffer& out) {
    const std::size_t start = begin_sized(out);
    put_u8(out, 0x1F);
    put_u8(out, 0x50);
    put_bytes(out, computer_folder_clsid);
    end_sized(out, start);
}

void write_volume_item(ByteBuffer& out, char drive_letter) {
    // The letter is written as given, upper or lower case, followed by ":\".
    const std::size_t start = begin_sized(out);
    put_u8(out, 0x2F);
    put_u8(out, static_cast<std::uint8_t>(drive_letter));
    put_u8(out, ':');
    put_u8(out, '\\');
    put_zeros(out, 19);
    end_sized(out, start);
}

void write_file_entry_item(ByteBuffer& out, std::string_view name, bool is_folder) {
    // An ASCII name is stored as one byte per character with a one-byte zero; any other as UTF-16
    // with a two-byte zero, and the type byte's flag records which.
    const bool ascii = is_ascii(name);
    // Converted once, since the extension block needs the UTF-16 form in both cases.
    const std::u16string long_name = utf8_to_utf16(name);
    const std::size_t start = begin_sized(out);
    put_u8(out, static_cast<std::uint8_t>((is_folder ? folder_item : file_item) | (ascii ? 0 : unicode_name_flag)));
    put_u8(out, 0);
    put_u32(out, 0);  // file size
    put_u32(out, 0);  // modification date and time
    put_u16(out, is_folder ? folder_attributes : file_attributes);
    if (ascii) {
        out.insert(out.end(), name.begin(), name.end());
        put_u8(out, 0);
    } else {
        put_utf16(out, long_name);
        put_u16(out, 0);
    }
    write_extension_block(out, long_name);
    end_sized(out, start);
}

void write_link_target_id_list(ByteBuffer& out, std::string_view path_text, bool target_is_directory) {
    // IDListSize counts the items and the terminal ID, not itself.
    const std::size_t start = begin_sized(out);
    write_root_item(out);
    if (has_drive(path_text)) write_volume_item(out, path_text[0]);
    const auto names = components(path_text);
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool last = i + 1 == names.size();
        // A name is a folder unless it is last; the last one is a folder only when the target is a
        // directory.
        write_file_entry_item(out, names[i], !last || target_is_directory);
    }
    put_u16(out, 0);  // terminal ID
    // Minus 2 because the count leaves out its own field: with no drive and no components, root
    // item 20 plus terminal ID 2 gives 22.
    patch_u16(out, start, out.size() - start - 2);
}

void write_string_data(ByteBuffer& out, std::string_view utf8_text) {
    const std::u16string units = utf8_to_utf16(utf8_text);
    // The count is in UTF-16 units, not bytes: "ab" writes 2, then four bytes.
    put_u16(out, static_cast<std::uint16_t>(units.size()));
    put_utf16(out, units);
}

void write_terminal_block(ByteBuffer& out) { put_u32(out, 0); }

ByteBuffer shell_link_bytes(const ShellLinkTarget& target) {
    ByteBuffer out;
    write_link_header(out, target.size);
    write_link_target_id_list(out, target.path_text, target.is_directory);
    // Relative to the target's own folder, which is also the working folder.
    write_string_data(out, "./" + target.final_name);
    write_string_data(out, target.working_dir_text);
    write_terminal_block(out);
    return out;
}

Result<ByteBuffer> make_shell_link(FileSystem& files, const std::filesystem::path& target) {
    // Metadata first, so a missing target fails here before the canonical path is asked for.
    const auto metadata = files.metadata(target);
    if (!metadata) return fail(metadata.error());
    const auto final_path = files.canonical_path(target);
    if (!final_path) return fail(final_path.error());
    // The full path and the working folder come from the path as given; only the name used for the
    // relative path comes from the canonical path.
    return shell_link_bytes(ShellLinkTarget{path_text(target), path_text(target.parent_path()),
                                            path_text(final_path->filename()), metadata->size,
                                            metadata->is_directory});
}

Result<void> write_shell_link(FileSystem& files, const std::filesystem::path& link,
                              std::span<const std::uint8_t> content) {
    auto file = files.create_file(link);
    if (!file) return fail(file.error());
    if (auto written = (*file)->write(content); !written) return written;
    // The close's own result is the step's result, so a failed close fails the write.
    return (*file)->close();
}

}  // namespace brenvale
