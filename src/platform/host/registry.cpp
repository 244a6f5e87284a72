#include "platform/host/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include "base/json.h"
#include "base/text.h"
#include "platform/os_error.h"

namespace brenvale::host {
namespace {

// ---- names -------------------------------------------------------------------------------


bool valid_key_path(std::string_view path) {
    if (path.empty() || path.front() == '\\' || path.back() == '\\') return false;
    return path.find("\\\\") == std::string_view::npos;
}

const char* root_name(RegistryRoot root) {
    return root == RegistryRoot::current_user ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

// ---- the store's text form ---------------------------------------------------------------

struct TypeName {
    std::uint32_t type;
    const char* name;
};
constexpr TypeName type_names[] = {{0, "REG_NONE"},      {registry_type::sz, "REG_SZ"},
                                   {registry_type::expand_sz, "REG_EXPAND_SZ"},
                                   {registry_type::binary, "REG_BINARY"},
                                   {registry_type::dword, "REG_DWORD"},
                                   {registry_type::multi_sz, "REG_MULTI_SZ"},
                                   {registry_type::qword, "REG_QWORD"}};

Json type_to_json(std::uint32_t type) {
    for (const auto& entry : type_names) {
        if (entry.type == type) return entry.name;
    }
    return type;
}

std::optional<std::uint32_t> type_from_json(const Json& json) {
    if (json.is_number_unsigned()) return json.get<std::uint32_t>();
    if (!json.is_string()) return std::nullopt;
    for (const auto& entry : type_names) {
        if (json.get<std::string>() == entry.name) return entry.type;
    }
    return std::nullopt;
}

std::string to_hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned value = 0;
        std::istringstream in(std::string(text.substr(i, 2)));
        if (!(in >> std::hex >> value)) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
    }
    return bytes;
}

std::vector<std::uint8_t> utf16le_bytes(std::string_view utf8) {
    std::vector<std::uint8_t> bytes;
    for (char16_t unit : utf8_to_utf16(utf8)) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return bytes;
}

std::vector<std::uint8_t> text_bytes(const std::string& text) {
    auto bytes = utf16le_bytes(text);
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

std::vector<std::uint8_t> lines_bytes(const Json& lines) {
    std::vector<std::uint8_t> bytes;
    for (const auto& line : lines) {
        auto piece = text_bytes(line.get<std::string>());
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// The most readable form whose bytes are exactly the stored ones; raw hex otherwise.
Json value_to_json(const RegistryValue& value) {
    Json json = {{"type", type_to_json(value.type)}};
    const auto& data = value.data;
    if (value.type == registry_type::sz || value.type == registry_type::expand_sz) {
        if (data.size() >= 2 && data.size() % 2 == 0) {
            std::u16string units;
            for (std::size_t i = 0; i + 1 < data.size(); i += 2) units += char16_t(data[i] | (data[i + 1] << 8));
            const std::string text = utf16_to_utf8(std::u16string_view(units).substr(0, units.size() - 1));
            if (text_bytes(text) == data && text.find('\0') == std::string::npos) {
                json["text"] = text;
                return json;
            }
        }
    } else if (value.type == registry_type::dword && data.size() == 4) {
        json["dword"] = std::uint32_t(data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24));
        return json;
    }
    json["hex"] = to_hex(data);
    return json;
}

std::optional<RegistryValue> value_from_json(const Json& json) {
    if (!json.is_object() || !json.contains("type")) return std::nullopt;
    const auto type = type_from_json(json["type"]);
    if (!type) return std::nullopt;
    RegistryValue value{*type, {}};
    if (json.contains("text") && json["text"].is_string()) {
        value.data = text_bytes(json["text"].get<std::string>());
    } else if (json.contains("lines") && json["lines"].is_array()) {
        for (const auto& line : json["lines"]) {
            if (!line.is_string()) return std::nullopt;
        }
        value.data = lines_bytes(json["lines"]);
    } else if (json.contains("dword") && json["dword"].is_number_unsigned()) {
        value.data = dword_value(json["dword"].get<std::uint32_t>()).data;
    } else if (json.contains("hex") && json["hex"].is_string()) {
        auto bytes = from_hex(json["hex"].get<std::string>());
        if (!bytes) return std::nullopt;
        value.data = std::move(*bytes);
    } else {
        return std::nullopt;
    }
    return value;
}

// ---- one root's keys in memory -----------------------------------------------------------

struct StoredKey {
    std::string path;
    std::vector<std::pair<std::string, RegistryValue>> values;
};

struct Hive {
    std::vector<StoredKey> keys;
    bool changed = false;  // only a changed hive is written back

    StoredKey* find(std::string_view path) {
        for (auto& key : keys) {
            if (same_registry_name(key.path, path)) return &key;
        }
        return nullptr;
    }
};

Error damaged_store(const std::filesystem::path& file) {
    return Error::reason("the registry store " + path_text(file) + " is damaged");
}

Result<Hive> load_hive(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return Hive{};
        return fail(last_os_error());
    }
    std::stringstream content;
    content << in.rdbuf();
    const auto json = parse_json(content.str());
    if (!json || !json->is_object()) return fail(damaged_store(file));
    Hive hive;
    for (const auto& [path, values] : json->items()) {
        if (!values.is_object()) return fail(damaged_store(file));
        StoredKey key{path, {}};
        for (const auto& [name, stored] : values.items()) {
            auto value = value_from_json(stored);
            if (!value) return fail(damaged_store(file));
            key.values.emplace_back(name, std::move(*value));
        }
        hive.keys.push_back(std::move(key));
    }
    return hive;
}

Result<void> save_hive(const std::filesystem::path& file, const Hive& hive) {
    Json json = Json::object();
    for (const auto& key : hive.keys) {
        Json values = Json::object();
        for (const auto& [name, value] : key.values) values[name] = value_to_json(value);
        json[key.path] = std::move(values);
    }
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    // Written beside the store and renamed over it: a crash leaves the old file whole.
    const std::filesystem::path temporary = file.string() + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(last_os_error());
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) {
            const Error error = last_os_error();
            ::close(fd);
            return fail(error);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) return fail(last_os_error());
    if (::rename(temporary.c_str(), file.c_str()) != 0) return fail(last_os_error());
    return {};
}

// ---- the lock shared by every process that uses the folder -------------------------------

class StoreLock {
public:
    static Result<StoreLock> take(const std::filesystem::path& folder, bool for_writing) {
        std::error_code ignored;
        if (for_writing) std::filesystem::create_directories(folder, ignored);
        const std::filesystem::path lock_file = folder / "registry.lock";
        int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0 && !for_writing && errno == ENOENT) return StoreLock(-1);  // nothing stored yet
        if (fd < 0) return fail(last_os_error());
        if (::flock(fd, for_writing ? LOCK_EX : LOCK_SH) != 0) {
            const Error error = last_os_error();
            ::close(fd);
            return fail(error);
        }
        return StoreLock(fd);
    }
    StoreLock(StoreLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    StoreLock& operator=(StoreLock&&) = delete;
    ~StoreLock() {
        if (fd_ >= 0) ::close(fd_);  // closing releases the lock
    }

private:
    explicit StoreLock(int fd) : fd_(fd) {}
    int fd_;
};

// Runs `change` on the root's hive under the exclusive lock and stores the result.
template <class Change>
auto change_hive(const std::filesystem::path& folder, RegistryRoot root, Change change)
    -> decltype(change(std::declval<Hive&>())) {
    auto lock = StoreLock::take(folder, true);
    if (!lock) return fail(lock.error());
    const auto file = registry_file(folder, root);
    auto hive = load_hive(file);
    if (!hive) return fail(hive.error());
    auto result = change(*hive);
    if (!result || !hive->changed) return result;
    if (auto saved = save_hive(file, *hive); !saved) return fail(saved.error());
    return result;
}

Result<Hive> read_hive(const std::filesystem::path& folder, RegistryRoot root) {
    auto lock = StoreLock::take(folder, false);
    if (!lock) return fail(lock.error());
    return load_hive(registry_file(folder, root));
}

// ---- keys --------------------------------------------------------------------------------

class HostKey final : public WritableRegistryKey {
public:
    HostKey(std::filesystem::path folder, RegistryRoot root, std::string path)
        : folder_(std::move(folder)), root_(root), path_(std::move(path)) {}

    Result<RegistryValue> query_value(std::string_view name) const override {
        auto hive = read_hive(folder_, root_);
        if (!hive) return fail(hive.error());
        StoredKey* key = hive->find(path_);
        if (key == nullptr) return fail(os_error(ENOENT));
        for (const auto& [stored_name, value] : key->values) {
            if (same_registry_name(stored_name, name)) return value;
        }
        return fail(os_error(ENOENT));
    }

    Result<void> set_value(std::string_view name, const RegistryValue& value) override {
        if (root_ != RegistryRoot::current_user) return fail(os_error(EACCES));
        return change_hive(folder_, root_, [&](Hive& hive) -> Result<void> {
            StoredKey* key = hive.find(path_);
            if (key == nullptr) return fail(os_error(ENOENT));  // deleted while open
            for (auto& [stored_name, stored] : key->values) {
                if (same_registry_name(stored_name, name)) {
                    stored = value;
                    hive.changed = true;
                    return {};
                }
            }
            key->values.emplace_back(std::string(name), value);
            hive.changed = true;
            return {};
        });
    }

private:
    std::filesystem::path folder_;
    RegistryRoot root_;
    std::string path_;
};

// Where Windows would record the WebView2 runtime (its updater's client key, native view).
constexpr std::string_view web_view_client_key = R"(SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5})";

class SystemWebViewKey final : public RegistryKey {
public:
    explicit SystemWebViewKey(std::string version) : version_(std::move(version)) {}
    Result<RegistryValue> query_value(std::string_view name) const override {
        if (!same_registry_name(name, "pv")) return fail(os_error(ENOENT));
        return string_value(version_);
    }

private:
    std::string version_;
};

}  // namespace

std::filesystem::path registry_file(const std::filesystem::path& folder, RegistryRoot root) {
    return folder / (std::string(root_name(root)) + ".json");
}

HostRegistry::HostRegistry(std::filesystem::path folder, std::optional<std::string> system_web_view_version)
    : folder_(std::move(folder)), system_web_view_version_(std::move(system_web_view_version)) {}

std::filesystem::path HostRegistry::default_folder() {
    if (const char* dir = std::getenv("BRENVALE_REGISTRY_DIR"); dir != nullptr && *dir != '\0') return dir;
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && *state != '\0') {
        return std::filesystem::path(state) / "brenvale-registry";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home != nullptr ? home : ".") / ".local/state/brenvale-registry";
}

Result<std::unique_ptr<WritableRegistryKey>> HostRegistry::create_user_key(std::string_view path) {
    if (!valid_key_path(path)) return fail(os_error(EINVAL));
    auto created = change_hive(folder_, RegistryRoot::current_user, [&](Hive& hive) -> Result<std::string> {
        // Every missing parent is created too, as Windows does.
        for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
            const std::string_view prefix = path.substr(0, end);
            if (hive.find(prefix) == nullptr) {
                hive.keys.push_back(StoredKey{std::string(prefix), {}});
                hive.changed = true;
            }
            if (end == std::string_view::npos) break;
        }
        return hive.find(path)->path;
    });
    if (!created) return fail(created.error());
    return std::make_unique<HostKey>(folder_, RegistryRoot::current_user, std::move(*created));
}

Result<std::unique_ptr<RegistryKey>> HostRegistry::open_key(RegistryRoot root, std::string_view path) {
    if (!valid_key_path(path)) return fail(os_error(EINVAL));
    auto hive = read_hive(folder_, root);
    if (!hive) return fail(hive.error());
    StoredKey* key = hive->find(path);
    if (key == nullptr && root == RegistryRoot::local_machine && system_web_view_version_ &&
        same_registry_name(path, web_view_client_key)) {
        return std::make_unique<SystemWebViewKey>(*system_web_view_version_);
    }
    if (key == nullptr) return fail(os_error(ENOENT));
    return std::make_unique<HostKey>(folder_, root, key->path);
}

Result<void> HostRegistry::delete_tree(RegistryRoot root, std::string_view path) {
    if (!valid_key_path(path)) return fail(os_error(EINVAL));
    if (root != RegistryRoot::current_user) return fail(os_error(EACCES));
    return change_hive(folder_, root, [&](Hive& hive) -> Result<void> {
        if (hive.find(path) == nullptr) return fail(os_error(ENOENT));
        std::erase_if(hive.keys, [&](const StoredKey& key) { return same_registry_name(key.path, path) || is_subkey_of(key.path, path); });
        hive.changed = true;
        return {};
    });
}

}  // namespace brenvale::host
