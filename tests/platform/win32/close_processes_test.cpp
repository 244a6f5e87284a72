#include <gtest/gtest.h>

#include "platform/win32/processes.h"

namespace brenvale::win32 {
namespace {

// taskkill is found in the system folder, started and waited for; finding no process (or
// Wine's taskkill refusing /T) is no failure, as its exit code is not read.
TEST(Win32Processes, ClosesByImageNameThroughTheSystemTaskkill) {
    Win32Processes processes;
    const auto closed = processes.close_processes_named("no-such-brenvale-image.exe");
    EXPECT_TRUE(closed) << display_text(closed.error());
}

}  // namespace
}  // namespace brenvale::win32
