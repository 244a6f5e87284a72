/*
 * Checks that an InstallerModeCell reads "install" while unset, accepts its first set and refuses
 * every later one, keeping the first value.
 */
#include "main/installer_mode.h"

#include <gtest/gtest.h>

namespace brenvale {
namespace {

TEST(InstallerMode, ReadsInstallWhileUnsetThenKeepsItsFirstValue) {
    InstallerModeCell cell;
    EXPECT_EQ(cell.get(), "install");
    EXPECT_TRUE(cell.set("uninstall"));
    EXPECT_EQ(cell.get(), "uninstall");
    EXPECT_FALSE(cell.set("install"));
    EXPECT_EQ(cell.get(), "uninstall");
}

}  // namespace
}  // namespace brenvale
