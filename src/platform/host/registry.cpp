#include "platform/host/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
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

// A JSON number that a DWORD holds exactly; nothing for any other number or type.
std::optional<std::uint32_t> uint32_from_json(const Json& json) {
    if (!json.is_number_unsigned() || json.get<std::uint64_t>() > UINT32_MAX) return std::nullopt;
    return json.get<std::uint32_t>();
}

std::optional<std::uint32_t> type_from_json(const Json& json) {
    if (json.is_number()) return uint32_from_json(json);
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

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// Two hex digits per byte and nothing else: no sign, space or prefix.
std::optional<std::vector<std::uint8_t>> from_hex(std::string_view text) {
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto high = hex_digit(text[i]);
        const auto low = hex_digit(text[i + 1]);
        if (!high || !low) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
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

// The data as UTF-16 units ending in a zero unit, without that zero; nothing for other data.
std::optional<std::u16string> units_before_final_zero(const std::vector<std::uint8_t>& data) {
    if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    for (std::size_t i = 0; i < data.size(); i += 2) units += char16_t(data[i] | (data[i + 1] << 8));
    if (units.back() != u'\0') return std::nullopt;
    units.pop_back();
    return units;
}

std::optional<Json> text_form(const std::vector<std::uint8_t>& data) {
    const auto units = units_before_final_zero(data);
    if (!units || units->find(u'\0') != std::u16string::npos) return std::nullopt;
    std::string text = utf16_to_utf8(*units);
    if (text_bytes(text) != data) return std::nullopt;  // a lone surrogate
    return text;
}

std::optional<Json> lines_form(const std::vector<std::uint8_t>& data) {
    const auto units = units_before_final_zero(data);
    if (!units) return std::nullopt;
    Json lines = Json::array();
    for (std::u16string_view rest = *units; !rest.empty();) {
        const std::size_t end = rest.find(u'\0');
        if (end == std::u16string_view::npos) return std::nullopt;  // the last line has no end
        lines.push_back(utf16_to_utf8(rest.substr(0, end)));
        rest.remove_prefix(end + 1);
    }
    if (lines_bytes(lines) != data) return std::nullopt;  // a lone surrogate
    return lines;
}

// The most readable form whose bytes are exactly the stored ones, and its name; raw hex otherwise.
std::pair<const char*, Json> data_to_json(const RegistryValue& value) {
    const auto& data = value.data;
    if (value.type == registry_type::sz || value.type == registry_type::expand_sz) {
        if (auto text = text_form(data)) return {"text", std::move(*text)};
    } else if (value.type == registry_type::multi_sz) {
        if (auto lines = lines_form(data)) return {"lines", std::move(*lines)};
    } else if (value.type == registry_type::dword && data.size() == 4) {
        return {"dword", std::uint32_t(data[0] | (data[1] << 8) | (data[2] << 16) | (std::uint32_t(data[3]) << 24))};
    }
    return {"hex", to_hex(data)};
}

Json value_to_json(const RegistryValue& value) {
    auto [form, data] = data_to_json(value);
    return {{"type", type_to_json(value.type)}, {form, std::move(data)}};
}

std::optional<std::vector<std::uint8_t>> data_from_json(std::string_view form, const Json& json) {
    if (form == "text" && json.is_string()) return text_bytes(json.get<std::string>());
    if (form == "lines" && json.is_array()) {
        for (const auto& line : json) {
            if (!line.is_string()) return std::nullopt;
        }
        return lines_bytes(json);
    }
    if (form == "dword") {
        const auto number = uint32_from_json(json);
        if (number) return dword_value(*number).data;
    }
    if (form == "hex" && json.is_string()) return from_hex(json.get<std::string>());
    return std::nullopt;
}

// A type and exactly one form of the bytes: anything more would be lost at the next write.
std::optional<RegistryValue> value_from_json(const Json& json) {
    if (!json.is_object() || json.size() != 2 || !json.contains("type")) return std::nullopt;
    const auto type = type_from_json(json["type"]);
    if (!type) return std::nullopt;
    for (const auto& [form, stored] : json.items()) {
        if (form == "type") continue;
        auto data = data_from_json(form, stored);
        if (!data) return std::nullopt;
        return RegistryValue{*type, std::move(*data)};
    }
    return std::nullopt;
}

// The store's text as JSON; nothing when it is not JSON or an object names a member twice,
// since the parser would silently keep only the last copy, or when it nests deeper than any
// message may. JSON text holds no NUL byte, and the parser would take one for the end of the
// text and drop what follows.
std::optional<Json> parse_store_text(std::string_view text) {
    if (text.find('\0') != std::string_view::npos || nests_deeper_than(text, MAX_JSON_DEPTH)) return std::nullopt;
    std::vector<std::set<std::string>> names_per_object;
    bool repeated = false;
    const Json::parser_callback_t note_names = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) names_per_object.emplace_back();
        if (event == Json::parse_event_t::object_end) names_per_object.pop_back();
        if (event == Json::parse_event_t::key && !names_per_object.back().insert(parsed.get<std::string>()).second) {
            repeated = true;
        }
        return true;
    };
    Json parsed = Json::parse(text, note_names, /*allow_exceptions=*/false);
    if (parsed.is_discarded() || repeated) return std::nullopt;
    return parsed;
}

// ---- one root's keys in memory -----------------------------------------------------------

struct StoredKey {
    std::string path;
    std::vector<std::pair<std::string, RegistryValue>> values;

    RegistryValue* find(std::string_view name) {
        for (auto& [stored_name, value] : values) {
            if (same_registry_name(stored_name, name)) return &value;
        }
        return nullptr;
    }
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

// Refuses anything the store could not write back exactly, since the next write would change
// or drop it without a word; two names the store takes for one are such a case too.
Result<Hive> load_hive(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return Hive{};
        return fail(last_os_error());
    }
    std::stringstream content;
    content << in.rdbuf();
    const auto json = parse_store_text(content.str());
    if (!json || !json->is_object()) return fail(damaged_store(file));
    Hive hive;
    for (const auto& [path, values] : json->items()) {
        if (!values.is_object() || hive.find(path) != nullptr) return fail(damaged_store(file));
        StoredKey key{path, {}};
        for (const auto& [name, stored] : values.items()) {
            auto value = value_from_json(stored);
            if (!value || key.find(name) != nullptr) return fail(damaged_store(file));
            key.values.emplace_back(name, std::move(*value));
        }
        hive.keys.push_back(std::move(key));
    }
    return hive;
}

// A file beside the store that this write alone created: never one that was already there,
// nor anything a link planted there points to. It is removed again unless it replaces the store.
class TemporaryFile {
public:
    static Result<TemporaryFile> create_beside(const std::filesystem::path& file) {
        static std::atomic<unsigned> created{0};
        for (int attempt = 0; attempt < 100; ++attempt) {
            std::filesystem::path path = file.string() + "." + std::to_string(::getpid()) + "-" +
                                         std::to_string(created++) + ".tmp";
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd >= 0) return TemporaryFile(fd, std::move(path));
            if (errno != EEXIST) return fail(last_os_error());  // a leftover of an ended process: next name
        }
        return fail(os_error(EEXIST));
    }
    TemporaryFile(TemporaryFile&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, {})) {}
    TemporaryFile& operator=(TemporaryFile&&) = delete;
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }

    Result<void> write(std::string_view text) {
        while (!text.empty()) {
            const ssize_t n = ::write(fd_, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(last_os_error());
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return {};
    }

    // Makes the whole file durable, then puts it in the place of `file` in one step.
    Result<void> replace(const std::filesystem::path& file) {
        if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0) return fail(last_os_error());
        if (::rename(path_.c_str(), file.c_str()) != 0) return fail(last_os_error());
        path_.clear();
        return {};
    }

private:
    TemporaryFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::filesystem::path path_;
};

Result<void> save_hive(const std::filesystem::path& file, const Hive& hive) {
    Json json = Json::object();
    for (const auto& key : hive.keys) {
        Json values = Json::object();
        for (const auto& [name, value] : key.values) values[name] = value_to_json(value);
        json[key.path] = std::move(values);
    }
    const std::string text = json.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";

    // Written beside the store and renamed over it: a crash leaves the old file whole, and a
    // reader sees either the old or the new file, never a part of one.
    auto temporary = TemporaryFile::create_beside(file);
    if (!temporary) return fail(temporary.error());
    if (auto written = temporary->write(text); !written) return fail(written.error());
    return temporary->replace(file);
}

// ---- the lock shared by every process that writes to the folder --------------------------

struct Store {
    std::filesystem::path folder;
    std::chrono::milliseconds lock_wait;
};

constexpr std::chrono::milliseconds lock_poll_interval{20};

// Taken by writes only. A read needs none, since a write replaces the file in one rename; and
// the wait is bounded, since quick commands run on the window's thread.
class StoreLock {
public:
    static Result<StoreLock> take(const Store& store) {
        std::error_code ignored;
        std::filesystem::create_directories(store.folder, ignored);
        const std::filesystem::path lock_file = store.folder / "registry.lock";
        StoreLock lock(::open(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (lock.fd_ < 0) return fail(last_os_error());
        const auto deadline = std::chrono::steady_clock::now() + store.lock_wait;
        while (::flock(lock.fd_, LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) return fail(last_os_error());
            if (std::chrono::steady_clock::now() >= deadline) {
                return fail(Error::reason("the registry store " + path_text(store.folder) + " is locked by another program"));
            }
            std::this_thread::sleep_for(lock_poll_interval);
        }
        return lock;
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
auto change_hive(const Store& store, RegistryRoot root, Change change) -> decltype(change(std::declval<Hive&>())) {
    auto lock = StoreLock::take(store);
    if (!lock) return fail(lock.error());
    const auto file = registry_file(store.folder, root);
    auto hive = load_hive(file);
    if (!hive) return fail(hive.error());
    auto result = change(*hive);
    if (!result || !hive->changed) return result;
    if (auto saved = save_hive(file, *hive); !saved) return fail(saved.error());
    return result;
}

Result<Hive> read_hive(const Store& store, RegistryRoot root) { return load_hive(registry_file(store.folder, root)); }

// ---- keys --------------------------------------------------------------------------------

class HostKey final : public WritableRegistryKey {
public:
    HostKey(Store store, RegistryRoot root, std::string path) : store_(std::move(store)), root_(root), path_(std::move(path)) {}

    Result<RegistryValue> query_value(std::string_view name) const override {
        auto hive = read_hive(store_, root_);
        if (!hive) return fail(hive.error());
        StoredKey* key = hive->find(path_);
        if (key == nullptr) return fail(os_error(ENOENT));
        const RegistryValue* value = key->find(name);
        if (value == nullptr) return fail(os_error(ENOENT));
        return *value;
    }

    Result<void> set_value(std::string_view name, const RegistryValue& value) override {
        if (root_ != RegistryRoot::current_user) return fail(os_error(EACCES));
        return change_hive(store_, root_, [&](Hive& hive) -> Result<void> {
            StoredKey* key = hive.find(path_);
            if (key == nullptr) return fail(os_error(ENOENT));  // deleted while open
            if (RegistryValue* stored = key->find(name)) {
                *stored = value;
            } else {
                key->values.emplace_back(std::string(name), value);
            }
            hive.changed = true;
            return {};
        });
    }

private:
    Store store_;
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

HostRegistry::HostRegistry(std::filesystem::path folder, std::optional<std::string> system_web_view_version,
                           std::chrono::milliseconds lock_wait)
    : folder_(std::move(folder)), system_web_view_version_(std::move(system_web_view_version)), lock_wait_(lock_wait) {}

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
    auto created = change_hive(Store{folder_, lock_wait_}, RegistryRoot::current_user, [&](Hive& hive) -> Result<std::string> {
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
    return std::make_unique<HostKey>(Store{folder_, lock_wait_}, RegistryRoot::current_user, std::move(*created));
}

Result<std::unique_ptr<RegistryKey>> HostRegistry::open_key(RegistryRoot root, std::string_view path) {
    if (!valid_key_path(path)) return fail(os_error(EINVAL));
    const Store store{folder_, lock_wait_};
    auto hive = read_hive(store, root);
    if (!hive) return fail(hive.error());
    StoredKey* key = hive->find(path);
    if (key == nullptr && root == RegistryRoot::local_machine && system_web_view_version_ &&
        same_registry_name(path, web_view_client_key)) {
        return std::make_unique<SystemWebViewKey>(*system_web_view_version_);
    }
    if (key == nullptr) return fail(os_error(ENOENT));
    return std::make_unique<HostKey>(store, root, key->path);
}

Result<void> HostRegistry::delete_tree(RegistryRoot root, std::string_view path) {
    if (!valid_key_path(path)) return fail(os_error(EINVAL));
    if (root != RegistryRoot::current_user) return fail(os_error(EACCES));
    return change_hive(Store{folder_, lock_wait_}, root, [&](Hive& hive) -> Result<void> {
        if (hive.find(path) == nullptr) return fail(os_error(ENOENT));
        std::erase_if(hive.keys, [&](const StoredKey& key) { return same_registry_name(key.path, path) || is_subkey_of(key.path, path); });
        hive.changed = true;
        return {};
    });
}

}  // namespace brenvale::host
