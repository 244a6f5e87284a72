/*
 * Tests how bool_argument reads a command's boolean argument, and the exact wording of its errors
 * for wrong types, missing keys and byte payloads.
 */
#include "main/commands/arguments.h"

#include <gtest/gtest.h>

namespace brenvale {
namespace {

// Every error message starts with this text, which names the key and the command.
constexpr std::string_view prefix = "invalid args `desktopShortcut` for command `installer_install`: ";

// Turns either a decoded value or an error into one string, so successes and failures can both be
// compared with EXPECT_EQ.
std::string decode_error(const CallArguments& arguments) {
    const auto decoded = bool_argument(arguments, "installer_install", "desktopShortcut");
    if (decoded) return "decoded " + std::string(*decoded ? "true" : "false");
    return display_text(decoded.error());
}

TEST(BoolArgument, ReadsABooleanUnderItsExactKey) {
    EXPECT_EQ(bool_argument(Json::parse(R"({"desktopShortcut":true})"), "c", "desktopShortcut"), true);
    EXPECT_EQ(bool_argument(Json::parse(R"({"other":1,"desktopShortcut":false})"), "c", "desktopShortcut"), false);
}

TEST(BoolArgument, NamesWhatWasFoundInPlaceOfABoolean) {
    // Strings are shown quoted with their JSON escapes, and integers by value up to the largest
    // unsigned 64-bit number. 1.0 still counts as floating point, and arrays and objects are named
    // without their contents.
    const std::pair<const char*, const char*> cases[] = {
        {R"("yes")", R"(invalid type: string "yes", expected a boolean)"},
        {R"("say \"hi\"\n")", R"(invalid type: string "say \"hi\"\n", expected a boolean)"},
        {"1", "invalid type: integer 1, expected a boolean"},
        {"-7", "invalid type: integer -7, expected a boolean"},
        {"18446744073709551615", "invalid type: integer 18446744073709551615, expected a boolean"},
        {"1.5", "invalid type: floating point 1.5, expected a boolean"},
        {"1.0", "invalid type: floating point 1.0, expected a boolean"},
        {"null", "invalid type: null, expected a boolean"},
        {"[true]", "invalid type: sequence, expected a boolean"},
        {"{}", "invalid type: map, expected a boolean"},
    };
    for (const auto& [value, message] : cases) {
        const Json arguments = Json::parse(std::string(R"({"desktopShortcut":)") + value + "}");
        EXPECT_EQ(decode_error(arguments), std::string(prefix) + message) << value;
    }
}

TEST(BoolArgument, ReportsAMissingKeyAndARawPayload) {
    const std::string missing =
        std::string(prefix) + "command installer_install missing required key desktopShortcut";
    // Keys must match exactly: a different case or a trailing space counts as missing, and so do
    // arguments that are not an object at all.
    for (const char* arguments : {"{}", R"({"DesktopShortcut":true})", R"({"desktopShortcut ":true})", "null",
                                  R"([true])", R"("desktopShortcut")"}) {
        EXPECT_EQ(decode_error(Json::parse(arguments)), missing) << arguments;
    }
    // A raw byte payload has no keys, so it gets its own message instead of the missing-key one.
    EXPECT_EQ(decode_error(RawBytes{{'{', '}'}}),
              std::string(prefix) +
                  "command installer_install expected a value for key desktopShortcut but the IPC call used a "
                  "bytes payload");
}

}  // namespace
}  // namespace brenvale
