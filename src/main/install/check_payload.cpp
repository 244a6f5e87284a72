// The build's check of the app payload, by the installer's own code: the archive is extracted
// into a scratch folder exactly as an install extracts it, and then "brenvale.exe" must stand
// there as a file. A payload that fails here would clear a working install on update and then
// fail, so the build stops instead.
//   brenvale_check_payload ARCHIVE SCRATCH_FOLDER STAMP
// The scratch folder is removed before and after; STAMP is removed first and written only when
// the payload passes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "base/text.h"
#include "main/install/extract.h"
#include "main/install/zip_archive.h"
#include "main/product.h"
#include "platform/arguments.h"
#include "platform/os_error.h"
#include "platform/platform.h"

namespace brenvale {
namespace {

namespace fs = std::filesystem;

// A Windows executable's image size is a 32-bit field, so no payload this large can be built
// into the installer; the bound also keeps the read below from asking for absurd amounts.
constexpr std::uint64_t MAX_PAYLOAD_BYTES = std::uint64_t{1} << 32;

Error unreadable(const Error& why) { return Error::reason("it cannot be read: " + display_text(why)); }

// Every failure is a reason of its own, so that whatever the build is given gets an answer.
Result<std::vector<std::uint8_t>> read_archive(FileSystem& files, const fs::path& path) {
    const auto metadata = files.metadata(path);
    if (!metadata) return fail(unreadable(metadata.error()));
    if (metadata->is_directory) return fail(Error::reason("it is a folder, not a file"));
    if (metadata->size >= MAX_PAYLOAD_BYTES) {
        return fail(Error::reason("it is larger than the 4 GiB that the installer's executable can carry"));
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(unreadable(last_os_error()));
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(metadata->size));
    } catch (const std::bad_alloc&) {
        return fail(Error::reason("it is too large to read into memory"));
    }
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size())) {
        return fail(unreadable(Error::reason("it ended before its size")));
    }
    return bytes;
}

// Both the scratch folder and the stamp of an earlier run must go: what an interrupted check
// left would count as part of this payload, and an earlier pass's stamp would let the build take
// a payload that fails now.
Result<void> remove_if_there(FileSystem& files, const fs::path& path) {
    const auto kind = files.entry_kind(path);
    if (!kind) return fail(kind.error());
    if (*kind == EntryKind::none) return {};
    return *kind == EntryKind::directory ? files.remove_tree(path) : files.delete_file(path);
}

Result<void> unpack_and_find_app(FileSystem& files, const fs::path& archive_path, const fs::path& scratch) {
    const auto archive = read_archive(files, archive_path);
    if (!archive) return fail(archive.error());
    if (auto extracted = extract_archive(*archive, scratch, files); !extracted) return extracted;
    const auto app = files.entry_kind(scratch / path_from_utf8(APP_EXE_NAME));
    if (!app) return fail(io_failure(app.error()));
    if (*app != EntryKind::file) {
        return fail(Error::reason("it holds no file \"" + std::string(APP_EXE_NAME) + "\" at its root"));
    }
    return {};
}

Result<void> write_stamp(FileSystem& files, const fs::path& stamp, const std::string& archive_text) {
    if (const fs::path folder = stamp.parent_path(); !folder.empty()) {
        if (auto made = files.create_directories(folder); !made) return made;
    }
    auto file = files.create_file(stamp);
    if (!file) return fail(file.error());
    const std::string line = archive_text + "\n";
    if (auto written = (*file)->write({reinterpret_cast<const std::uint8_t*>(line.data()), line.size()}); !written) {
        return written;
    }
    return (*file)->close();
}

int report(const std::string& what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what.c_str(), display_text(error).c_str());
    return 1;
}

int check_payload(const std::vector<std::string>& arguments) {
    const std::string& archive = arguments[1];
    const std::string& scratch_text = arguments[2];
    const fs::path scratch = path_from_utf8(scratch_text);
    const std::string scratch_failure = "The scratch folder " + scratch_text + " of the payload check cannot be removed";
    FileSystem& files = system_platform().files;
    const fs::path stamp = path_from_utf8(arguments[3]);
    if (auto unstamped = remove_if_there(files, stamp); !unstamped) {
        return report("The stamp " + arguments[3] + " of the payload check cannot be removed", unstamped.error());
    }
    if (auto cleared = remove_if_there(files, scratch); !cleared) return report(scratch_failure, cleared.error());
    const auto installed = unpack_and_find_app(files, path_from_utf8(archive), scratch);
    const auto removed = remove_if_there(files, scratch);
    if (!installed) {
        return report("The app payload " + archive + " cannot be built into the installer", installed.error());
    }
    if (!removed) return report(scratch_failure, removed.error());
    if (auto stamped = write_stamp(files, stamp, archive); !stamped) {
        return report("The stamp " + arguments[3] + " of the payload check cannot be written", stamped.error());
    }
    return 0;
}

}  // namespace
}  // namespace brenvale

int main(int argc, char** argv) {
    const std::vector<std::string> arguments = brenvale::process_arguments(argc, argv);
    if (arguments.size() != 4) {
        std::fputs("usage: brenvale_check_payload ARCHIVE SCRATCH_FOLDER STAMP\n", stderr);
        return 2;
    }
    return brenvale::check_payload(arguments);
}
