// The command line both extraction drivers share, `PROGRAM ARCHIVE.zip FOLDER [--memory]`: the
// archive mapped in place, one extraction into the folder, and with --memory its peak memory.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <span>

#include "mapped_file.h"
#include "peak_memory.h"

namespace bench {

// `extract` reports its own failure; the exit code is 0 on success, 1 on failure, 2 for usage.
using Extraction = std::function<bool(std::span<const std::uint8_t> archive, const char* folder)>;

inline int run_extraction_driver(int argc, char** argv, const char* program, const char* what,
                                 const Extraction& extract) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE.zip FOLDER [--memory]\n", program);
        return 2;
    }
    const MappedFile archive(argv[1]);
    if (!archive.valid()) {
        std::fprintf(stderr, "%s: cannot map\n", argv[1]);
        return 1;
    }
    std::optional<PeakMemory> peak;
    if (argc > 3 && std::strcmp(argv[3], "--memory") == 0) peak.emplace();
    const bool extracted = extract(archive.bytes(), argv[2]);
    if (peak) peak->report(what);
    return extracted ? 0 : 1;
}

}  // namespace bench
