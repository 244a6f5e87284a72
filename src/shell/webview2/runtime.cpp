#include "shell/webview2/runtime.h"

#include <utility>

namespace brenvale::webview2 {
namespace {

// A REG_SZ value read as Windows reads it; nothing when the key or the value is absent.
std::optional<std::wstring> read_folder_value(HKEY root, REGSAM view) {
    DWORD size = 0;
    const DWORD flags = RRF_RT_REG_SZ | (view == KEY_WOW64_32KEY ? RRF_SUBKEY_WOW6432KEY : RRF_SUBKEY_WOW6464KEY);
    if (::RegGetValueW(root, CLIENT_STATE_KEY, L"EBWebView", flags, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::wstring text(size / sizeof(wchar_t), L'\0');
    if (::RegGetValueW(root, CLIENT_STATE_KEY, L"EBWebView", flags, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    text.resize(wcsnlen(text.c_str(), text.size()));
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<std::filesystem::path> registered_runtime_folders() {
    std::vector<std::filesystem::path> folders;
    const std::pair<HKEY, REGSAM> places[] = {
        {HKEY_CURRENT_USER, KEY_WOW64_64KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY},
        {HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY},
    };
    for (const auto& [root, view] : places) {
        if (auto folder = read_folder_value(root, view)) folders.emplace_back(*folder);
    }
    return folders;
}

std::filesystem::path runtime_library_path(const std::filesystem::path& folder) {
    return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

RuntimeLibrary::RuntimeLibrary(RuntimeLibrary&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)), create_(std::exchange(other.create_, nullptr)) {}

RuntimeLibrary& RuntimeLibrary::operator=(RuntimeLibrary&& other) noexcept {
    if (this != &other) {
        release();
        module_ = std::exchange(other.module_, nullptr);
        create_ = std::exchange(other.create_, nullptr);
    }
    return *this;
}

RuntimeLibrary::~RuntimeLibrary() { release(); }

void RuntimeLibrary::release() {
    if (module_ == nullptr) return;
    using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();
    const auto can_unload_now = reinterpret_cast<CanUnloadNowFunction>(
        reinterpret_cast<void*>(::GetProcAddress(module_, "DllCanUnloadNow")));
    // Without the export there is no way to know, so the library stays until the process ends.
    if (can_unload_now != nullptr && can_unload_now() == S_OK) ::FreeLibrary(module_);
    module_ = nullptr;
    create_ = nullptr;
}

Result<RuntimeLibrary> load_runtime(const std::vector<std::filesystem::path>& folders) {
    for (const auto& folder : folders) {
        const std::filesystem::path library = runtime_library_path(folder);
        if (!library.is_absolute()) continue;  // a relative path would search the working folder
        // Its own dependencies are found beside it, the system's in the system folder only.
        HMODULE module = ::LoadLibraryExW(library.c_str(), nullptr,
                                          LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) continue;
        auto create = reinterpret_cast<CreateEnvironmentFunction>(
            reinterpret_cast<void*>(::GetProcAddress(module, "CreateWebViewEnvironmentWithOptionsInternal")));
        if (create == nullptr) {
            ::FreeLibrary(module);  // nothing of it has run
            continue;
        }
        return RuntimeLibrary(module, create);
    }
    return fail(Error::reason(MISSING_RUNTIME_MESSAGE));
}

}  // namespace brenvale::webview2
