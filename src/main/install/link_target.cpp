/*
 * Decides whether a link target read from an archive entry stays below the extraction root, by
 * walking it part by part against the real tree. The kept parts form the current position. Each
 * step asks the disk what stands there, and a link met on the way is read and followed recursively
 * from its own folder. One budget of links is shared across the whole walk. Nothing is created;
 * the walk only reads.
 */
#include "main/install/link_target.h"

#include "base/text.h"
#include "main/install/entry_path.h"
#include "main/install/zip_archive.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows on one path before it gives up.
constexpr int MAX_LINKS_FOLLOWED = 40;

Error leaves_folder() { return invalid_archive("Invalid symlink target path"); }

fs::path below(const fs::path& root, const std::vector<std::string>& parts) {
    fs::path path = root;
    for (const auto& part : parts) path /= path_from_utf8(part);
    return path;
}

// Splits on both slash kinds; e.g. "a//b/" gives {"a","","b"}, and the caller skips the empty
// part.
std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> parts;
    while (!text.empty()) {
        const std::size_t end = text.find_first_of("/\\");
        parts.push_back(text.substr(0, end));
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return parts;
}

// The real parts below `root` that `target`, seen from `from`, leads to.
Result<std::vector<std::string>> follow(FileSystem& files, const fs::path& root, std::vector<std::string> from,
                                        std::string_view target, int& links_left) {
    // A NUL byte or a rooted name cannot be judged as staying below the root, so both are refused.
    if (target.find('\0') != std::string_view::npos || is_rooted_name(target)) return fail(leaves_folder());
    std::vector<std::string> kept = std::move(from);
    for (const std::string_view part : split(target)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // A ".." at the root itself would leave it.
            if (kept.empty()) return fail(leaves_folder());
            const auto kind = files.entry_kind(below(root, kept));
            if (!kind) return fail(io_failure(kind.error()));
            // Stepping back is allowed only out of a real folder; out of a link, a file or a
            // missing name it is refused.
            if (*kind != EntryKind::directory) return fail(leaves_folder());
            kept.pop_back();
            continue;
        }
        kept.emplace_back(part);
        const fs::path path = below(root, kept);
        const auto kind = files.entry_kind(path);
        if (!kind) return fail(io_failure(kind.error()));
        if (*kind != EntryKind::link) continue;
        // The budget is shared by every recursion level, so a cycle of links ends here.
        if (--links_left < 0) return fail(leaves_folder());
        const auto link_target = files.read_link(path);
        if (!link_target) return fail(io_failure(link_target.error()));
        // The link's own name is dropped so that its target is resolved from the folder holding
        // it, and the followed result becomes the new position.
        kept.pop_back();
        auto followed = follow(files, root, std::move(kept), path_text(*link_target), links_left);
        if (!followed) return fail(followed.error());
        kept = std::move(*followed);
    }
    return kept;
}

}  // namespace

Result<void> check_link_target(FileSystem& files, const fs::path& root, const std::vector<std::string>& link_folder,
                               std::string_view target) {
    int links_left = MAX_LINKS_FOLLOWED;
    const auto followed = follow(files, root, link_folder, target, links_left);
    if (!followed) return fail(followed.error());
    return {};
}

}  // namespace brenvale
