// The zlib reference extractor on its own, for timing beside the engine.
//   zlib_reference_extract ARCHIVE.zip FOLDER [--memory]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>

#include "mapped_file.h"
#include "peak_memory.h"
#include "zlib_reference.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: zlib_reference_extract ARCHIVE.zip FOLDER [--memory]\n");
        return 2;
    }
    const bench::MappedFile archive(argv[1]);
    if (!archive.valid()) {
        std::fprintf(stderr, "%s: cannot map\n", argv[1]);
        return 1;
    }
    std::optional<bench::PeakMemory> peak;
    if (argc > 3 && std::strcmp(argv[3], "--memory") == 0) peak.emplace();
    std::error_code ignored;
    std::filesystem::create_directories(argv[2], ignored);
    if (!bench::zlib_reference_extract(archive.bytes(), argv[2])) return 1;
    if (peak) peak->report("zlib reference");
    return 0;
}
