/*
 * Checks that emit_progress sends each event as compact JSON holding pct and label, escaping
 * quotes, backslashes and newlines, and passing a negative percent and UTF-8 through unchanged.
 */
#include "main/progress.h"

#include <gtest/gtest.h>

#include "support/fake_app.h"

namespace brenvale {
namespace {

TEST(EmitProgress, SendsTheRecordAsCompactJson) {
    testing::FakeApp app;
    emit_progress(app, INSTALL_PROGRESS, 20, "Extracting application files\xe2\x80\xa6");
    emit_progress(app, UNINSTALL_PROGRESS, -5, "a \"quoted\" \\ line\n");
    // Names with a space or a dot produce no event at all.
    emit_progress(app, "bad name", 1, "x");
    emit_progress(app, "bad.name", 1, "x");
    const std::vector<testing::FakeApp::Event> expected = {
        {"install_progress", "{\"pct\":20,\"label\":\"Extracting application files\xe2\x80\xa6\"}"},
        {"uninstall_progress", R"({"pct":-5,"label":"a \"quoted\" \\ line\n"})"},
    };
    EXPECT_EQ(app.events(), expected);
}

}  // namespace
}  // namespace brenvale
