/*
 * Checks how errors are rendered as text, and that an error built from an OS code keeps that code
 * along with a trimmed system message.
 */
#include "base/error.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"

namespace brenvale {
namespace {

TEST(DisplayText, ShowsOsErrorsWithTheirCode) {
    EXPECT_EQ(display_text(Error::os(5, "Access is denied.")), "Access is denied. (os error 5)");
    EXPECT_EQ(display_text(Error::reason("invalid Zip archive: Invalid file path")),
              "invalid Zip archive: Invalid file path");
    // A prefix goes before the message, while the OS code stays at the end.
    EXPECT_EQ(display_text(Error::os(2, "File not found.").with_prefix("i/o error: ")),
              "i/o error: File not found. (os error 2)");
}

TEST(OsError, CarriesTheSystemMessageWithoutTrailingWhiteSpace) {
    const Error error = os_error(os_code(OsCondition::not_found));
    EXPECT_EQ(error.os_code, os_code(OsCondition::not_found));
    ASSERT_FALSE(error.message.empty());
    EXPECT_FALSE(std::isspace(static_cast<unsigned char>(error.message.back())));
}

}  // namespace
}  // namespace brenvale
