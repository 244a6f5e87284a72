// The engine's extraction of an archive into a folder, as the installer runs it: the archive
// mapped and read in place, every entry streamed through the layer's file system.
//   bench_extract ARCHIVE.zip FOLDER [--memory]
#include <cstdio>
#include <cstring>
#include <optional>

#include "main/install/extract.h"
#include "mapped_file.h"
#include "peak_memory.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE.zip FOLDER [--memory]\n");
        return 2;
    }
    const bench::MappedFile archive(argv[1]);
    if (!archive.valid()) {
        std::fprintf(stderr, "%s: cannot map\n", argv[1]);
        return 1;
    }
    std::optional<bench::PeakMemory> peak;
    if (argc > 3 && std::strcmp(argv[3], "--memory") == 0) peak.emplace();
    const auto result = brenvale::extract_archive(archive.bytes(), argv[2], brenvale::system_platform().files);
    if (peak) peak->report("engine extraction");
    if (!result) {
        std::fprintf(stderr, "%s\n", brenvale::display_text(result.error()).c_str());
        return 1;
    }
    return 0;
}
