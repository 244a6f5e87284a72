// The registry layout that an install must leave, spelled out value by value in raw bytes, for
// the tests on the in-memory registry and on the real one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/registry.h"
#include "support/registry_bytes.h"

namespace brenvale::testing {

inline constexpr std::string_view scheme_key = R"(Software\Classes\brenvale)";
inline constexpr std::string_view command_key = R"(Software\Classes\brenvale\shell\open\command)";
inline constexpr std::string_view entry_key = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenvale)";

using Values = std::vector<std::pair<std::string, RegistryValue>>;

// A REG_SZ spelled out: UTF-16LE code units and one zero unit.
inline RegistryValue sz(std::u16string_view units) {
    return utf16_registry_value(std::u16string(units) + u'\0', registry_type::sz);
}

inline const RegistryValue dword_one{registry_type::dword, {0x01, 0x00, 0x00, 0x00}};

inline Values expected_scheme_values() {
    return {{"", sz(u"URL:com.brenvale.desktop protocol")},
            {"URL Protocol", RegistryValue{registry_type::sz, {0x00, 0x00}}}};
}

// `folder`: the install folder as text; `separator`: what joins a name to it.
inline Values expected_command_values(std::u16string_view folder, std::u16string_view separator) {
    return {{"", sz(std::u16string(u"\"").append(folder).append(separator).append(u"brenvale.exe\" \"%1\""))}};
}

inline Values expected_entry_values(std::u16string_view folder, std::u16string_view separator) {
    const std::u16string dir = std::u16string(folder).append(separator);
    return {{"DisplayName", sz(u"Brenvale")},
            {"DisplayVersion", sz(u"0.5.3")},
            {"Publisher", sz(u"Brenvale")},
            {"DisplayIcon", sz(dir + u"brenvale.exe")},
            {"InstallLocation", sz(folder)},
            {"UninstallString", sz(std::u16string(u"\"").append(dir).append(u"uninstall.exe\" --uninstall"))},
            {"NoModify", dword_one},
            {"NoRepair", dword_one}};
}

}  // namespace brenvale::testing
