// Peak memory of a benchmark run, sampled from /proc while the work goes on. Resident pages of
// a file mapped in place (the archive) are counted apart from the process's own memory.
#pragma once

#include <cstdio>

#if defined(_WIN32)
#include <windows.h>
#include <psapi.h>

namespace bench {

// On Windows the system keeps the peaks itself: the peak of private memory leaves the mapped
// archive out.
class PeakMemory {
public:
    void report(const char* what) {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof(counters);
        if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters))) return;
        std::fprintf(stderr, "%s: peak working set %zu KiB, peak private %zu KiB\n", what,
                     static_cast<std::size_t>(counters.PeakWorkingSetSize / 1024),
                     static_cast<std::size_t>(counters.PeakPagefileUsage / 1024));
    }
};

}  // namespace bench
#else
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>


namespace bench {

class PeakMemory {
public:
    PeakMemory() : sampler_([this] {
        while (!stop_) {
            sample();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }) {}
    ~PeakMemory() { finish(); }

    void finish() {
        if (stop_.exchange(true)) return;
        sampler_.join();
        sample();
    }
    // Peak of memory that belongs to the process alone (heap, stacks), in KiB.
    long anonymous_peak_kib() const { return anonymous_peak_; }
    // Peak resident set, mapped files included, as the kernel counts it, in KiB.
    static long resident_peak_kib() { return field("VmHWM:"); }

    void report(const char* what) {
        finish();
        std::fprintf(stderr, "%s: peak resident %ld KiB, peak anonymous %ld KiB\n", what, resident_peak_kib(),
                     anonymous_peak_kib());
    }

private:
    static long field(const std::string& name) {
        std::ifstream status("/proc/self/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind(name, 0) == 0) return std::stol(line.substr(name.size()));
        }
        return -1;
    }
    void sample() {
        const long now = field("RssAnon:");
        if (now > anonymous_peak_) anonymous_peak_ = now;
    }

    std::atomic<bool> stop_{false};
    long anonymous_peak_ = 0;
    std::thread sampler_;
};

}  // namespace bench
#endif
