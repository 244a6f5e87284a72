// The engine's extraction of an archive into a folder, as the installer runs it: the archive
// mapped and read in place, every entry streamed through the layer's file system.
//   bench_extract ARCHIVE.zip FOLDER [--memory]
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <span>

#include "main/install/extract.h"
#include "peak_memory.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_extract ARCHIVE.zip FOLDER [--memory]\n");
        return 2;
    }
    const bool memory = argc > 3 && std::strcmp(argv[3], "--memory") == 0;
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat info{};
    if (fd < 0 || ::fstat(fd, &info) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) {
        std::perror("mmap");
        return 1;
    }
    std::optional<bench::PeakMemory> peak;
    if (memory) peak.emplace();
    const auto result = brenvale::extract_archive(std::span(static_cast<const std::uint8_t*>(mapped), size), argv[2],
                                                  brenvale::system_platform().files);
    if (peak) peak->report("engine extraction");
    if (!result) {
        std::fprintf(stderr, "%s\n", brenvale::display_text(result.error()).c_str());
        return 1;
    }
    ::munmap(mapped, size);
    ::close(fd);
    return 0;
}
