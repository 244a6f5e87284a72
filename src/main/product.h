// Product constants shared by several steps.
#pragma once

#include <string_view>

namespace brenvale {

inline constexpr std::string_view PRODUCT_NAME = "Brenvale";
inline constexpr std::string_view APP_IDENTIFIER = "com.brenvale.desktop";
inline constexpr std::string_view APP_EXE_NAME = "brenvale.exe";
inline constexpr std::string_view UNINSTALLER_EXE_NAME = "uninstall.exe";
inline constexpr std::string_view SHORTCUT_FILE_NAME = "Brenvale.lnk";
inline constexpr std::string_view STAGED_UNINSTALLER_NAME = "brenvale-uninstall.exe";
inline constexpr std::string_view URL_SCHEME = "brenvale";
inline constexpr std::string_view INSTALLER_VERSION = "0.5.3";

// Registry keys written at install, read by the status query and deleted at uninstall.
inline constexpr std::string_view UNINSTALL_KEY_PATH = R"(Software\Microsoft\Windows\CurrentVersion\Uninstall\Brenvale)";
inline constexpr std::string_view URL_SCHEME_KEY_PATH = R"(Software\Classes\brenvale)";

// The Start-menu folder below RoamingAppData, as one relative piece.
inline constexpr std::string_view START_MENU_PROGRAMS = "Microsoft/Windows/Start Menu/Programs";

}  // namespace brenvale
