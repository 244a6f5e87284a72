// The rules that keep archive entries inside the folder they are extracted into.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brenvale {

// Whether a name, read as a Windows path, starts with a drive, UNC or device prefix or with
// a separator ("/" and "\" both separate).
[[nodiscard]] bool is_rooted_name(std::string_view name);

// The parts that `name` leaves below a folder whose own parts are `base`: "." parts dropped,
// each ".." cancelling the part kept before it. Nothing when the name is rooted or a ".."
// would climb above that folder.
[[nodiscard]] std::optional<std::vector<std::string>> resolve_below(std::string_view name,
                                                                    std::vector<std::string> base = {});

// The parts of an archive entry's name, or nothing when it must be refused: a NUL byte, a
// rooted name, one that climbs out, or a part that Windows refuses or reads as something else
// (a device name such as "con", "COM1.dll" or "CONIN$", a trailing dot or blank, one of the
// characters < > : " | ? * or a code point from 1 to 31).
[[nodiscard]] std::optional<std::vector<std::string>> entry_path_parts(std::string_view raw_name);

// Whether the entry's name marks a folder.
[[nodiscard]] bool is_directory_name(std::string_view name);

}  // namespace brenvale
