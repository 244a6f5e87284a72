// The engine's extraction of an archive into a folder, as the installer runs it: the archive
// mapped and read in place, every entry streamed through the layer's file system.
//   bench_extract ARCHIVE.zip FOLDER [--memory]
#include <cstdio>

#include "extraction_driver.h"
#include "main/install/extract.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    return bench::run_extraction_driver(argc, argv, "bench_extract", "engine extraction", [](auto archive, auto folder) {
        const auto result = brenvale::extract_archive(archive, folder, brenvale::system_platform().files);
        if (!result) std::fprintf(stderr, "%s\n", brenvale::display_text(result.error()).c_str());
        return result.has_value();
    });
}
