#include "main/webview2/webview2.h"

#include <array>
#include <cstdint>

#include "base/text.h"
#include "main/locations.h"
#include "main/progress.h"
#include "main/registry_text.h"

namespace brenvale {
namespace {

struct RuntimePlace {
    RegistryRoot root;
    std::string_view software;
};

// In this order; the 64-bit installer reaches the 32-bit view only through its literal path.
constexpr std::array<RuntimePlace, 3> runtime_places{{
    {RegistryRoot::local_machine, R"(SOFTWARE\WOW6432Node\)"},
    {RegistryRoot::local_machine, R"(SOFTWARE\)"},
    {RegistryRoot::current_user, R"(SOFTWARE\)"},
}};

bool place_has_version(Registry& registry, const RuntimePlace& place) {
    const auto key = registry.open_key(place.root, std::string(place.software) + std::string(WEBVIEW2_CLIENT_KEY));
    if (!key) return false;
    const auto value = (*key)->query_value("pv");
    if (!value) return false;
    const auto text = registry_text(*value);
    if (!text) return false;
    const std::string_view version = trim_white_space(*text);
    return !version.empty() && version != "0.0.0.0";
}

Result<void> copy_body(ResponseBody& body, OutputFile& file) {
    std::array<std::uint8_t, 8 * 1024> buffer{};
    for (;;) {
        auto count = body.read(buffer);
        if (!count) return fail(count.error());
        if (*count == 0) return {};
        if (auto written = file.write(std::span(buffer).first(*count)); !written) return fail(written.error());
    }
}

bool signed_by_microsoft(SignatureVerifier& signatures, const std::filesystem::path& file) {
    const auto organisation = signatures.signer_organisation(file);
    return organisation && *organisation == BOOTSTRAPPER_SIGNER;
}

void start_bootstrapper(Processes& processes, const std::filesystem::path& file) {
    // Not waited for: the wait below watches the registry, not the process. Dropping the
    // child releases its handles at once.
    (void)processes.start(file, {"/silent", "/install"}, StartOptions{.no_window = true});
}

void wait_for_runtime(Registry& registry, Sleeper& sleeper) {
    for (int test = 0; test < RUNTIME_WAIT_TESTS; ++test) {
        if (webview2_installed(registry)) return;
        sleeper.sleep(RUNTIME_WAIT_SLEEP);
    }
}

// The GET into a new file through one 8 KiB buffer. The file is created only for a final status
// below 400 and is closed before this returns; a partial file is left for the caller to delete.
Result<void> download_to_file(HttpsClient& https, FileSystem& files, std::string_view url,
                              const std::filesystem::path& path) {
    auto response = https.get(url);
    if (!response) return fail(response.error());
    if (response->status >= 400) return fail(Error::reason("https: status " + std::to_string(response->status)));
    auto file = files.create_file(path);
    if (!file) return fail(file.error());
    const auto copied = copy_body(*response->body, **file);
    const auto closed = (*file)->close();
    if (!copied) return fail(copied.error());
    return closed;
}

}  // namespace

bool webview2_installed(Registry& registry) {
    for (const auto& place : runtime_places) {
        if (place_has_version(registry, place)) return true;
    }
    return false;
}

void ensure_webview2_runtime(AppHandle& app, const Platform& platform) {
    if (webview2_installed(platform.registry)) return;
    emit_progress(app, INSTALL_PROGRESS, 8, WEBVIEW2_PROGRESS_LABEL);

    // Without a temporary folder there is nowhere safe to put the download.
    const auto temporary = platform.folders.temporary_folder();
    if (!temporary) return;
    const std::filesystem::path bootstrapper = join(*temporary, BOOTSTRAPPER_FILE_NAME);

    if (!download_to_file(platform.https, platform.files, BOOTSTRAPPER_LINK, bootstrapper)) {
        (void)platform.files.delete_file(bootstrapper);
        return;
    }
    emit_progress(app, INSTALL_PROGRESS, 12, WEBVIEW2_PROGRESS_LABEL);

    if (!signed_by_microsoft(platform.signatures, bootstrapper)) {
        (void)platform.files.delete_file(bootstrapper);
        return;
    }
    start_bootstrapper(platform.processes, bootstrapper);
    wait_for_runtime(platform.registry, platform.sleeper);
    (void)platform.files.delete_file(bootstrapper);
}

}  // namespace brenvale
