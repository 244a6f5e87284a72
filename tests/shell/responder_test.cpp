/*
 * Tests Responder, which carries the reply callback for one named command: resolve answers ok with
 * the given JSON, a moved-from responder stays silent, and one destroyed unanswered rejects with a
 * not-found message built from the command name. Also checks which characters is_valid_event_name
 * accepts.
 */
#include <gtest/gtest.h>

#include "shell/shell.h"

namespace brenvale {
namespace {

struct Replies {
    std::vector<std::pair<bool, std::string>> seen;
    // The callback captures this, so a Replies must outlive every responder given its recorder.
    Responder::Reply recorder() {
        return [this](bool ok, std::string json) { seen.emplace_back(ok, std::move(json)); };
    }
};

TEST(Responder, AnswersExactlyOnce) {
    Replies replies;
    {
        Responder responder("install_status", replies.recorder());
        // The moved-from responder is destroyed at the end of the block as well; the single
        // recorded reply shows it does not answer again.
        Responder moved = std::move(responder);
        std::move(moved).resolve("null");
    }
    ASSERT_EQ(replies.seen.size(), 1u);
    EXPECT_EQ(replies.seen[0], (std::pair<bool, std::string>{true, "null"}));
}

TEST(Responder, DroppedUnansweredRejectsAsNotFound) {
    Replies replies;
    { Responder responder("launch", replies.recorder()); }
    ASSERT_EQ(replies.seen.size(), 1u);
    EXPECT_EQ(replies.seen[0], (std::pair<bool, std::string>{false, R"("Command launch not found")"}));
}

TEST(EventNames, AllowLettersDigitsAndFourMarks) {
    EXPECT_TRUE(is_valid_event_name("install_progress"));
    // Letters, digits and the four marks - / : _ are accepted; spaces, dots and empty names are
    // not.
    EXPECT_TRUE(is_valid_event_name("a-b/c:d_9"));
    EXPECT_FALSE(is_valid_event_name("install progress"));
    EXPECT_FALSE(is_valid_event_name("install.progress"));
    EXPECT_FALSE(is_valid_event_name(""));
}

}  // namespace
}  // namespace brenvale
