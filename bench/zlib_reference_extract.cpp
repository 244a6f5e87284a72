// The zlib reference extractor on its own, for timing beside the engine.
//   zlib_reference_extract ARCHIVE.zip FOLDER [--memory]
#include <filesystem>

#include "extraction_driver.h"
#include "zlib_reference.h"

int main(int argc, char** argv) {
    return bench::run_extraction_driver(argc, argv, "zlib_reference_extract", "zlib reference",
                                        [](auto archive, auto folder) {
                                            std::error_code ignored;
                                            std::filesystem::create_directories(folder, ignored);
                                            return bench::zlib_reference_extract(archive, folder);
                                        });
}
