#include "main/registration/register_app.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "base/text.h"
#include "main/locations.h"
#include "main/product.h"
#include "main/progress.h"

namespace brenvale {
namespace {

using NamedValue = std::pair<std::string_view, RegistryValue>;

// Opened by its full path from HKEY_CURRENT_USER, not below the scheme key.
std::string open_command_key_path() { return std::string(URL_SCHEME_KEY_PATH) + R"(\shell\open\command)"; }

std::string url_scheme_description() { return std::string("URL:").append(APP_IDENTIFIER).append(" protocol"); }

// The paths go inside the quotes as they are: Windows paths cannot hold a double quote.
std::string quoted(std::string_view path) { return std::string("\"").append(path).append("\""); }

std::string open_command(std::string_view executable) { return quoted(executable).append(R"( "%1")"); }

std::string uninstall_string(std::string_view uninstaller) { return quoted(uninstaller).append(" --uninstall"); }

Result<void> set_values(WritableRegistryKey& key, std::initializer_list<NamedValue> values) {
    for (const auto& [name, value] : values) {
        if (auto written = key.set_value(name, value); !written) return written;
    }
    return {};
}

}  // namespace

Result<void> register_app(AppHandle& app, Registry& registry, const std::filesystem::path& install_dir) {
    emit_progress(app, INSTALL_PROGRESS, 85, "Registering…");

    // Each key stays open to the end of the step; on every way out they close in reverse
    // order of opening: entry, command, scheme.
    const std::string executable = path_text(join(install_dir, APP_EXE_NAME));
    const auto scheme = registry.create_user_key(URL_SCHEME_KEY_PATH);
    if (!scheme) return fail(scheme.error());
    if (auto written = set_values(**scheme, {{"", string_value(url_scheme_description())},
                                             {"URL Protocol", string_value("")}});
        !written) {
        return written;
    }

    const auto command = registry.create_user_key(open_command_key_path());
    if (!command) return fail(command.error());
    if (auto written = set_values(**command, {{"", string_value(open_command(executable))}}); !written) return written;

    const std::string uninstaller = path_text(join(install_dir, UNINSTALLER_EXE_NAME));
    const auto entry = registry.create_user_key(UNINSTALL_KEY_PATH);
    if (!entry) return fail(entry.error());
    return set_values(**entry, {{"DisplayName", string_value(PRODUCT_NAME)},
                                {"DisplayVersion", string_value(INSTALLER_VERSION)},
                                {"Publisher", string_value(PRODUCT_NAME)},
                                {"DisplayIcon", string_value(executable)},
                                {"InstallLocation", string_value(path_text(install_dir))},
                                {"UninstallString", string_value(uninstall_string(uninstaller))},
                                {"NoModify", dword_value(1)},
                                {"NoRepair", dword_value(1)}});
}

}  // namespace brenvale
