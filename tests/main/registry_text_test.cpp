/*
 * Checks how registry_text turns REG_SZ, REG_EXPAND_SZ and REG_MULTI_SZ data into UTF-8: trailing
 * zero units are dropped, inner ones of a plain string kept, a stray odd byte ignored, unpaired
 * surrogates turned into U+FFFD and %VAR% left as is. A multi-string becomes its parts joined by
 * newlines, empty parts included, and any other type gives no text.
 */
#include "main/registry_text.h"

#include <gtest/gtest.h>

#include "support/registry_bytes.h"

namespace brenvale {
namespace {

using testing::utf16_registry_value;

TEST(RegistryText, DecodesTheThreeStringTypes) {
    using std::literals::string_view_literals::operator""sv;
    struct Case {
        const char* name;
        RegistryValue value;
        std::optional<std::string> text;
    };
    // The extra byte leaves the data one byte past a whole code unit.
    RegistryValue odd = utf16_registry_value(u"1.0", registry_type::sz);
    odd.data.push_back('x');
    // In the multi cases the final empty string ends the list, while "a\0\0b" keeps the empty part
    // between a and b as a blank line.
    const Case cases[] = {
        {"terminated", utf16_registry_value(u"0.5.3\0"sv, registry_type::sz), "0.5.3"},
        {"unterminated", utf16_registry_value(u"0.5.3", registry_type::sz), "0.5.3"},
        {"many trailing NULs", utf16_registry_value(u"1\0\0\0"sv, registry_type::sz), "1"},
        {"inner NUL of a plain string kept", utf16_registry_value(u"a\0b\0"sv, registry_type::sz),
         std::string("a\0b", 3)},
        {"odd last byte ignored", odd, "1.0"},
        {"empty", RegistryValue{registry_type::sz, {}}, ""},
        {"non-ASCII", utf16_registry_value(u"v\u00e9\u2026\U0001F600", registry_type::sz), "v\u00e9\u2026\U0001F600"},
        {"unpaired high surrogate", utf16_registry_value(u"1\xD800x", registry_type::sz), "1\uFFFDx"},
        {"unpaired low surrogate at the end", utf16_registry_value(u"1\xDC00", registry_type::sz), "1\uFFFD"},
        {"expand not expanded", utf16_registry_value(u"%TEMP%\\v\0"sv, registry_type::expand_sz), "%TEMP%\\v"},
        {"multi as lines", utf16_registry_value(u"1.0\0beta\0\0"sv, registry_type::multi_sz), "1.0\nbeta"},
        {"multi keeps an empty line", utf16_registry_value(u"a\0\0b\0\0"sv, registry_type::multi_sz), "a\n\nb"},
        {"dword", dword_value(1), std::nullopt},
        {"binary", utf16_registry_value(u"1.0", registry_type::binary), std::nullopt},
        {"qword", RegistryValue{registry_type::qword, std::vector<std::uint8_t>(8, 0)}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registry_text(c.value), c.text) << c.name;
    }
}

}  // namespace
}  // namespace brenvale
