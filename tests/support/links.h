// Links that a test's setup makes, each checked to be really there afterwards: a system may
// refuse one (no privilege for a symbolic link) or answer success without making it (Wine's
// stub), and a test that went on would be testing a plain file instead.
#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace brenvale::testing {

// `link` becomes a symbolic link to the file `target` (on Windows without privileges where the
// system allows that). Fails with the system's reason when no symbolic link stands there.
[[nodiscard]] Result<void> make_symbolic_link(const std::filesystem::path& target, const std::filesystem::path& link);

// `link` becomes a second name of the file `existing`.
[[nodiscard]] Result<void> make_hard_link(const std::filesystem::path& existing, const std::filesystem::path& link);

// Whether `path` itself is a symbolic link, not what it leads to.
[[nodiscard]] bool is_symbolic_link(const std::filesystem::path& path);

// How many names the file at `path` has; 0 when it cannot be read.
[[nodiscard]] std::uint64_t link_count(const std::filesystem::path& path);

}  // namespace brenvale::testing
