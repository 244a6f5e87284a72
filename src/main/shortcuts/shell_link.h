// Shortcut files in the Shell Link binary format, written as the format's tables lay them out:
// the header, the target's ID list, then the relative path and the working folder as counted
// UTF-16 strings, all little-endian. Each structure has its own writer, appending to a buffer.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/files.h"

namespace brenvale {

using ByteBuffer = std::vector<std::uint8_t>;

// What a link records about its target.
struct ShellLinkTarget {
    std::string path_text;         // the target's full path, e.g. C:\Users\user\AppData\Local\Brenvale\brenvale.exe
    std::string working_dir_text;  // the path less its last component
    std::string final_name;        // the last component of the target's final path, as the file system stores it
    std::uint64_t size = 0;        // only the low 32 bits are recorded
    bool is_directory = false;
};

// The 76-byte header: an ID list, a relative path, a working folder, Unicode strings.
void write_link_header(ByteBuffer& out, std::uint64_t target_size);

// The ID list's first item: the computer folder.
void write_root_item(ByteBuffer& out);

// The drive's item, e.g. "C:\".
void write_volume_item(ByteBuffer& out, char drive_letter);

// One folder or file of the path, with its long name in the extension block. A name with
// any non-ASCII character is stored as UTF-16 in the primary name too.
void write_file_entry_item(ByteBuffer& out, std::string_view name, bool is_folder);

// The whole LinkTargetIDList. A path that begins with a drive letter and a colon gives the
// root, the drive and one item per component after it; any other path (the host's, which has
// no drive) gives the root and one item per component, without a drive item.
void write_link_target_id_list(ByteBuffer& out, std::string_view path_text, bool target_is_directory);

// A counted UTF-16 string with no terminating zero.
void write_string_data(ByteBuffer& out, std::string_view utf8_text);

// The empty ExtraData section: only its four-byte terminal block, which the format puts at the
// end of every link, so that a reader looking for more blocks stops there.
void write_terminal_block(ByteBuffer& out);

// The complete file content.
[[nodiscard]] ByteBuffer shell_link_bytes(const ShellLinkTarget& target);

// The link for an existing target, from its metadata and its final path; fails with the OS
// error when either cannot be read (a missing target, for one).
[[nodiscard]] Result<ByteBuffer> make_shell_link(FileSystem& files, const std::filesystem::path& target);

// Creates the file or empties an existing one, then writes the content and closes it.
[[nodiscard]] Result<void> write_shell_link(FileSystem& files, const std::filesystem::path& link,
                                            std::span<const std::uint8_t> content);

}  // namespace brenvale
