// The engine's extraction and the zlib reference, timed in one process, run after run in
// turns, so that both meet the same machine. Made for Wine, where starting a process costs
// more than the work; the time of each run is the extraction alone (the folder is removed
// between runs, untimed).
//   side_by_side RUNS ARCHIVE.zip FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "main/install/extract.h"
#include "mapped_file.h"
#include "platform/platform.h"
#include "zlib_reference.h"

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || std::atoi(argv[1]) < 1) {
        std::fprintf(stderr, "usage: side_by_side RUNS ARCHIVE.zip FOLDER\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const bench::MappedFile archive(argv[2]);
    if (!archive.valid()) {
        std::fprintf(stderr, "%s: cannot map\n", argv[2]);
        return 1;
    }
    const std::filesystem::path folder = argv[3];
    struct Extractor {
        const char* name;
        std::function<bool()> run;
        std::vector<double> milliseconds;
    };
    std::vector<Extractor> extractors = {
        {"engine",
         [&] { return brenvale::extract_archive(archive.bytes(), folder, brenvale::system_platform().files).has_value(); },
         {}},
        {"zlib-reference",
         [&] {
             std::filesystem::create_directories(folder);
             return bench::zlib_reference_extract(archive.bytes(), folder.string());
         },
         {}},
    };
    for (int run = -1; run < runs; ++run) {  // run -1 warms the caches and is not counted
        for (auto& extractor : extractors) {
            std::filesystem::remove_all(folder);
            const auto start = std::chrono::steady_clock::now();
            if (!extractor.run()) {
                std::fprintf(stderr, "%s failed\n", extractor.name);
                return 1;
            }
            const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
            if (run >= 0) extractor.milliseconds.push_back(took.count());
        }
    }
    std::filesystem::remove_all(folder);
    for (const auto& extractor : extractors) {
        const auto [fastest, slowest] = std::minmax_element(extractor.milliseconds.begin(), extractor.milliseconds.end());
        std::printf("%-15s median %7.1f ms, min %7.1f ms, max %7.1f ms (%d runs)\n", extractor.name,
                    median(extractor.milliseconds), *fastest, *slowest, runs);
    }
    std::printf("engine / zlib-reference: median %.3f (goal <= 0.65)\n",
                median(extractors[0].milliseconds) / median(extractors[1].milliseconds));
    return 0;
}
