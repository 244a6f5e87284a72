/*
 * Tests the JSON writer's compact output and escaping, and the parser's refusal of malformed or
 * too deeply nested text, including the bracket counter it relies on.
 */
#include "base/json.h"

#include <gtest/gtest.h>

namespace brenvale {
namespace {

TEST(JsonText, IsCompactWithKeysInFieldOrder) {
    Json status;
    status["mode"] = "install";
    status["version"] = "0.5.3";
    status["installedVersion"] = nullptr;
    // There are no spaces after colons or commas, and members come out in the order they were set,
    // not sorted.
    EXPECT_EQ(to_json_text(status), R"({"mode":"install","version":"0.5.3","installedVersion":null})");
}

TEST(JsonText, EscapesOnlyWhatTheStandardEscapes) {
    std::string every_control;
    // Builds each control byte from 1 to 31. Backspace, tab, newline, form feed and carriage
    // return get short escapes; the rest use the six-character form.
    for (char c = 1; c < 0x20; ++c) every_control += c;
    // The slash is written as it is; only the quotation mark and the backslash are escaped.
    EXPECT_EQ(to_json_text(Json("\"\\/")), R"("\"\\/")");
    EXPECT_EQ(to_json_text(Json(every_control)),
              R"("\u0001\u0002\u0003\u0004\u0005\u0006\u0007\b\t\n\u000b\f\r\u000e\u000f)"
              R"(\u0010\u0011\u0012\u0013\u0014\u0015\u0016\u0017\u0018\u0019\u001a\u001b\u001c\u001d\u001e\u001f")");
    EXPECT_EQ(to_json_text(Json(std::string(1, '\0'))), R"("\u0000")");
    EXPECT_EQ(to_json_text(Json("Extracting application files\xe2\x80\xa6")),
              "\"Extracting application files\xe2\x80\xa6\"");
    // Byte 0x7f lies above the control range, so it is written unescaped.
    EXPECT_EQ(to_json_text(Json("\x7f")), "\"\x7f\"");
}

TEST(JsonText, WritesIntegersPlainly) {
    EXPECT_EQ(to_json_text(Json{{"pct", -5}, {"label", ""}}), R"({"pct":-5,"label":""})");
    EXPECT_EQ(to_json_text(Json{{"pct", 100}, {"label", "Done"}}), R"({"pct":100,"label":"Done"})");
}

TEST(JsonText, ReplacesInvalidUtf8InsteadOfFailing) {
    EXPECT_EQ(to_json_text(Json("a\xff")), "\"a\xef\xbf\xbd\"");
}

TEST(ParseJson, GivesNothingForText) {
    EXPECT_FALSE(parse_json("{").has_value());
    EXPECT_EQ(parse_json(R"({"desktopShortcut":true})")->at("desktopShortcut"), true);
}

TEST(ParseJson, CountsOnlyTheBracketsOutsideStrings) {
    struct Case {
        std::string_view text;
        bool deeper_than_two;
    };
    // The limit is 2, so two nested levels pass and a third fails. In "]]]][[" the leading closers
    // leave the depth at zero, so the two final openers reach only 2.
    const Case cases[] = {
        {"[[]]", false},
        {"[[[]]]", true},
        {R"({"a":{"b":[]}})", true},
        {R"(["[[[[", "\"[[[["])", false},  // brackets in strings, after an escaped quotation mark too
        {R"(["\\", [[]]])", true},           // an escaped backslash ends no string
        {"]]]][[", false},                  // closing brackets first do not bank depth
        {"[[[", true},                      // unfinished text counts as well
    };
    for (const auto& [text, deeper] : cases) EXPECT_EQ(nests_deeper_than(text, 2), deeper) << text;
}

TEST(ParseJson, RefusesTextNestedPastTheLimit) {
    const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    // Exactly MAX_JSON_DEPTH levels parse; one level more is refused, and so is a far deeper
    // input.
    EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH)).has_value());
    EXPECT_FALSE(parse_json(nested(MAX_JSON_DEPTH + 1)).has_value());
    EXPECT_FALSE(parse_json(nested(100'000)).has_value());
}

}  // namespace
}  // namespace brenvale
