// The compiled-in application context that the shell runs from: identity, the one window, the
// content-security policy, the embedded page, the window icon, the script bridge and the
// page's permissions. Generated at build time from brenvale-shell.json and the page; read-only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace brenvale {

struct AppIdentity {
    std::string product_name;
    std::string version;
    std::string identifier;
};

// Every window setting the shell knows; unnamed ones keep these defaults.
struct WindowConfig {
    std::string label = "main";
    std::string page = "index.html";
    std::string title;
    int width = 800;
    int height = 600;
    bool center = false;
    bool visible = true;
    bool focus = true;
    bool decorations = true;
    bool transparent = false;
    bool shadow = true;
    bool resizable = true;
    bool maximizable = true;
    bool minimizable = true;
    bool closable = true;
    bool fullscreen = false;
    bool maximized = false;
    bool always_on_top = false;
    bool always_on_bottom = false;
    bool skip_taskbar = false;
    bool visible_on_all_workspaces = false;
    bool content_protected = false;
    bool drag_drop_enabled = true;
    bool zoom_hotkeys_enabled = false;
    bool incognito = false;
    bool browser_extensions_enabled = false;
    bool javascript_enabled = true;
    bool use_https_scheme = false;
};

// One embedded file: Brotli-compressed bytes with the hash sources of its inline elements.
struct EmbeddedAsset {
    std::string key;  // "/index.html"
    std::string mime_type;
    std::span<const std::uint8_t> brotli_content;
    std::vector<std::string> script_hashes;  // "'sha256-…'"
    std::vector<std::string> style_hashes;
};

// The shell operations a window's page may call ("window:minimize", "event:listen"...).
struct PermissionSet {
    std::vector<std::string> windows;  // window labels the set is granted to
    std::vector<std::string> operations;

    [[nodiscard]] bool permits(std::string_view window_label, std::string_view operation) const;
};

inline constexpr std::size_t ICON_SIDE = 32;
using IconPixels = std::array<std::uint8_t, ICON_SIDE * ICON_SIDE * 4>;  // RGBA, rows top down

struct AppContext {
    AppIdentity identity;
    WindowConfig window;
    std::string content_security_policy;
    std::vector<EmbeddedAsset> assets;
    std::optional<IconPixels> icon;
    bool global_bridge = true;  // the bridge object is put on the page's window
    std::string bridge_script;
    PermissionSet permissions;

    [[nodiscard]] const EmbeddedAsset* find_asset(std::string_view key) const;
};

// The context of this program, from the generated code linked into it.
[[nodiscard]] AppContext compiled_app_context();

// Checks that the context can run: its window's page is embedded and its settings are sane.
[[nodiscard]] Result<void> check_app_context(const AppContext& context);

}  // namespace brenvale
