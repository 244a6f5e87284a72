/*
 * Implements in-memory, recording versions of the platform services for tests. The registry keeps
 * every key as a full path in a flat list per root, inside a shared State that handed-out keys
 * also hold. It logs each operation in calls before checking failures injected with fail. File
 * operations are logged, may return an injected error, and otherwise go to the real file system.
 * Processes, downloads and signature checks record their requests and answer from fields the test
 * sets beforehand.
 */
#include "support/fake_platform.h"

#include <algorithm>

#include "platform/os_error.h"

namespace brenvale::testing {

// ---- folders -----------------------------------------------------------------------------

std::optional<std::filesystem::path> FakeFolders::known_folder(KnownFolder folder) const {
    // A folder with no entry in known is reported as absent.
    const auto found = known.find(folder);
    if (found == known.end()) return std::nullopt;
    return found->second;
}

std::optional<std::filesystem::path> FakeFolders::temporary_folder() const { return temporary; }

// ---- registry ----------------------------------------------------------------------------

struct FakeRegistry::State {
    // One failure set by FakeRegistry::fail; it matches every later call of its operation on key,
    // or on any key when key is empty, and is never used up.
    struct Injected {
        Operation operation;
        std::string key;
        int code;
    };
    // Ancestors are separate entries in each root's list, so "A\B" and "A" are found
    // independently.
    std::map<RegistryRoot, std::vector<Key>> roots;
    std::vector<Injected> injected;
    // Points at FakeRegistry::calls, set by the constructor.
    std::vector<Call>* calls = nullptr;

    Key* find(RegistryRoot root, std::string_view path) {
        // operator[] creates an empty list for a root seen for the first time; paths are compared
        // with same_registry_name, not ==.
        for (auto& key : roots[root]) {
            if (same_registry_name(key.path, path)) return &key;
        }
        return nullptr;
    }

    Key& ensure(RegistryRoot root, std::string_view path) {
        // Walks every prefix that ends before a backslash, then the whole path: for "A\B\C" it
        // makes sure "A", "A\B" and "A\B\C" exist, adding only those missing.
        for (std::size_t end = path.find('\\');; end = path.find('\\', end + 1)) {
            const std::string_view prefix = path.substr(0, end);
            if (find(root, prefix) == nullptr) roots[root].push_back(Key{std::string(prefix), {}});
            if (end == std::string_view::npos) break;
        }
        // The full path was added in the last round if it was missing, so find cannot return null
        // here.
        return *find(root, path);
    }

    std::optional<Error> record(Operation operation, RegistryRoot root, std::string_view key,
                                std::string_view value_name = {}) {
        // The call is logged before injected failures are checked, so failing calls appear in
        // calls too.
        calls->push_back(Call{operation, root, std::string(key), std::string(value_name)});
        for (const auto& failure : injected) {
            // The first matching injection decides the error code.
            if (failure.operation == operation && (failure.key.empty() || same_registry_name(failure.key, key))) {
                return os_error(failure.code);
            }
        }
        return std::nullopt;
    }
};

namespace {

// A key handle that looks its key up by path on every call, so a key removed through delete_tree
// reads as not found afterwards.
class FakeKey final : public WritableRegistryKey {
public:
    FakeKey(std::shared_ptr<FakeRegistry::State> state, RegistryRoot root, std::string path, bool writable)
        : state_(std::move(state)), root_(root), path_(std::move(path)), writable_(writable) {}

    Result<RegistryValue> query_value(std::string_view name) const override {
        // Even a query is logged and can be failed by injection before the key is looked up.
        if (auto error = state_->record(FakeRegistry::Operation::query_value, root_, path_, name)) return fail(*error);
        auto* key = state_->find(root_, path_);
        if (key == nullptr) return fail(os_error(os_code(OsCondition::not_found)));
        for (const auto& [stored, value] : key->values) {
            if (same_registry_name(stored, name)) return value;
        }
        return fail(os_error(os_code(OsCondition::not_found)));
    }

    Result<void> set_value(std::string_view name, const RegistryValue& value) override {
        if (auto error = state_->record(FakeRegistry::Operation::set_value, root_, path_, name)) return fail(*error);
        // Handles from open_key are read-only and get access denied; the check comes after
        // logging, so the denied call is still recorded.
        if (!writable_) return fail(os_error(os_code(OsCondition::access_denied)));
        auto* key = state_->find(root_, path_);
        if (key == nullptr) return fail(os_error(os_code(OsCondition::not_found)));
        // A value with a matching name is overwritten in place; otherwise the value is appended.
        for (auto& [stored, existing] : key->values) {
            if (same_registry_name(stored, name)) {
                existing = value;
                return {};
            }
        }
        key->values.emplace_back(std::string(name), value);
        return {};
    }

private:
    std::shared_ptr<FakeRegistry::State> state_;
    RegistryRoot root_;
    std::string path_;
    bool writable_;
};

}  // namespace

// calls is FakeRegistry's public member, so State logs straight into it.
FakeRegistry::FakeRegistry() : state_(std::make_shared<State>()) { state_->calls = &calls; }
FakeRegistry::~FakeRegistry() = default;

// Inside these members the name fail means this method, which is why failure results below are
// built with brenvale::fail.
void FakeRegistry::fail(Operation operation, std::string key, int code) {
    state_->injected.push_back(State::Injected{operation, std::move(key), code});
}

// Seeding bypasses record: it neither logs a call nor meets injected failures, and creates the key
// with all its ancestors.
void FakeRegistry::seed(RegistryRoot root, const std::string& key, const std::string& name, RegistryValue value) {
    auto& stored = state_->ensure(root, key);
    for (auto& [existing_name, existing] : stored.values) {
        if (same_registry_name(existing_name, name)) {
            existing = std::move(value);
            return;
        }
    }
    stored.values.emplace_back(name, std::move(value));
}

// Creates an empty key and any missing ancestors, without logging.
void FakeRegistry::seed_key(RegistryRoot root, const std::string& key) { state_->ensure(root, key); }

// has_key, value and values inspect the state directly and are not logged.
bool FakeRegistry::has_key(RegistryRoot root, const std::string& key) const {
    return state_->find(root, key) != nullptr;
}

std::optional<RegistryValue> FakeRegistry::value(RegistryRoot root, const std::string& key,
                                                 const std::string& name) const {
    const auto* stored = state_->find(root, key);
    if (stored == nullptr) return std::nullopt;
    for (const auto& [existing_name, existing] : stored->values) {
        if (same_registry_name(existing_name, name)) return existing;
    }
    return std::nullopt;
}

std::vector<std::pair<std::string, RegistryValue>> FakeRegistry::values(RegistryRoot root,
                                                                       const std::string& key) const {
    const auto* stored = state_->find(root, key);
    // Returns a copy of the values; an absent key gives an empty list.
    return stored == nullptr ? std::vector<std::pair<std::string, RegistryValue>>{} : stored->values;
}

Result<std::unique_ptr<WritableRegistryKey>> FakeRegistry::create_user_key(std::string_view path) {
    if (auto error = state_->record(Operation::create_key, RegistryRoot::current_user, path)) return brenvale::fail(*error);
    // The key and its missing ancestors are created; the handle gets the stored spelling of the
    // path and is writable.
    const auto& key = state_->ensure(RegistryRoot::current_user, path);
    return std::make_unique<FakeKey>(state_, RegistryRoot::current_user, key.path, true);
}

Result<std::unique_ptr<RegistryKey>> FakeRegistry::open_key(RegistryRoot root, std::string_view path) {
    if (auto error = state_->record(Operation::open_key, root, path)) return brenvale::fail(*error);
    // Unlike create_user_key, opening never creates a key; an absent one is not found.
    const auto* key = state_->find(root, path);
    if (key == nullptr) return brenvale::fail(os_error(os_code(OsCondition::not_found)));
    return std::make_unique<FakeKey>(state_, root, key->path, false);
}

Result<void> FakeRegistry::delete_tree(RegistryRoot root, std::string_view path) {
    if (auto error = state_->record(Operation::delete_tree, root, path)) return brenvale::fail(*error);
    // With local_machine_read_only set, deleting under the local machine root is refused after the
    // call is logged.
    if (root == RegistryRoot::local_machine && local_machine_read_only) {
        return brenvale::fail(os_error(os_code(OsCondition::access_denied)));
    }
    if (state_->find(root, path) == nullptr) return brenvale::fail(os_error(os_code(OsCondition::not_found)));
    // Removes the key itself and every key below it.
    std::erase_if(state_->roots[root],
                  [&](const Key& key) { return same_registry_name(key.path, path) || is_subkey_of(key.path, path); });
    return {};
}

// ---- files -------------------------------------------------------------------------------

void FakeFileSystem::fail(Operation operation, const std::filesystem::path& path, int code, int times) {
    // times counts how many matching calls fail: a positive number is used up call by call, zero
    // never fails, and a negative number fails every time.
    injected_.push_back(Injected{operation, path, code, times});
}

int FakeFileSystem::count(Operation operation) const {
    return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                          [&](const Call& call) { return call.operation == operation; }));
}

// Logs the call, then looks for an injection with the same operation and an equal path; with times
// 2 the first two calls fail and later ones go through.
std::optional<Error> FakeFileSystem::injected_failure(Operation operation, const std::filesystem::path& path) {
    calls.push_back(Call{operation, path});
    for (auto& failure : injected_) {
        if (failure.operation == operation && failure.path == path && failure.times != 0) {
            if (failure.times > 0) --failure.times;
            return os_error(failure.code);
        }
    }
    return std::nullopt;
}

// Logs the operation and returns the injected error from the enclosing method if there is one;
// otherwise the method goes on to the real platform.
#define BRENVALE_INJECT(operation, path) \
    if (auto error = injected_failure(Operation::operation, path)) return brenvale::fail(*error)

Result<FileMetadata> FakeFileSystem::metadata(const std::filesystem::path& path) {
    BRENVALE_INJECT(metadata, path);
    return system_platform().files.metadata(path);
}
Result<EntryKind> FakeFileSystem::entry_kind(const std::filesystem::path& path) {
    BRENVALE_INJECT(entry_kind, path);
    return system_platform().files.entry_kind(path);
}
Result<void> FakeFileSystem::remove_tree(const std::filesystem::path& path) {
    BRENVALE_INJECT(remove_tree, path);
    return system_platform().files.remove_tree(path);
}
Result<void> FakeFileSystem::create_directories(const std::filesystem::path& path) {
    BRENVALE_INJECT(create_directories, path);
    return system_platform().files.create_directories(path);
}
Result<void> FakeFileSystem::delete_file(const std::filesystem::path& path) {
    BRENVALE_INJECT(delete_file, path);
    return system_platform().files.delete_file(path);
}
Result<void> FakeFileSystem::copy_file(const std::filesystem::path& from, const std::filesystem::path& to) {
    // Copies are matched on the source path only.
    BRENVALE_INJECT(copy_file, from);
    return system_platform().files.copy_file(from, to);
}
Result<std::filesystem::path> FakeFileSystem::canonical_path(const std::filesystem::path& path) {
    BRENVALE_INJECT(canonical_path, path);
    return system_platform().files.canonical_path(path);
}
Result<std::unique_ptr<OutputFile>> FakeFileSystem::create_file(const std::filesystem::path& path) {
    BRENVALE_INJECT(create_file, path);
    return system_platform().files.create_file(path);
}
Result<void> FakeFileSystem::create_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                            bool to_directory) {
    // Symlinks are matched on the link's path, not the target.
    BRENVALE_INJECT(create_symlink, link);
    return system_platform().files.create_symlink(target, link, to_directory);
}

Result<std::filesystem::path> FakeFileSystem::read_link(const std::filesystem::path& link) {
    BRENVALE_INJECT(read_link, link);
    return system_platform().files.read_link(link);
}

#undef BRENVALE_INJECT

// ---- processes ---------------------------------------------------------------------------

namespace {

class FakeChild final : public ChildProcess {
public:
    // waits refers to FakeProcesses::waits, while wait_error is copied at start, so later changes
    // to FakeProcesses::wait_error do not affect this child.
    FakeChild(int& waits, std::optional<int> wait_error) : waits_(waits), wait_error_(wait_error) {}
    Result<void> wait() override {
        // Every wait is counted, including one that fails.
        ++waits_;
        if (wait_error_) return fail(os_error(*wait_error_));
        return {};
    }

private:
    int& waits_;
    std::optional<int> wait_error_;
};

}  // namespace

Result<std::unique_ptr<ChildProcess>> FakeProcesses::start(const std::filesystem::path& program,
                                                           const std::vector<std::string>& arguments,
                                                           StartOptions options) {
    // The start is recorded, and on_start sees it, before start_error is checked, so failed starts
    // are recorded too.
    starts.push_back(Start{program, arguments, options});
    if (on_start) on_start(starts.back());
    if (start_error) return fail(os_error(*start_error));
    return std::make_unique<FakeChild>(waits, wait_error);
}

Result<std::filesystem::path> FakeProcesses::current_executable() {
    // With no executable set, the current executable is not found.
    if (!executable) return fail(os_error(os_code(OsCondition::not_found)));
    return *executable;
}

Result<void> FakeProcesses::close_processes_named(std::string_view image_name) {
    // Always succeeds after recording the name and calling on_close if it is set.
    closed_names.emplace_back(image_name);
    if (on_close) on_close();
    return {};
}

// ---- downloads and signatures --------------------------------------------------------------

namespace {

class FakeBody final : public ResponseBody {
public:
    explicit FakeBody(FakeHttps::Reply reply) : reply_(std::move(reply)) {}
    Result<std::size_t> read(std::span<std::uint8_t> buffer) override {
        std::size_t end = reply_.body.size();
        // read_error_after cuts the readable part short: with a 10 byte body, read_error_after 4
        // and an 8 byte buffer, the first read returns 4 bytes and the second fails with a
        // connection reset.
        if (reply_.read_error_after) end = std::min(end, *reply_.read_error_after);
        // At the real end of the body a read returns 0 instead of failing.
        if (offset_ == end && end < reply_.body.size()) return fail(Error::reason("connection reset"));
        const std::size_t count = std::min(buffer.size(), end - offset_);
        std::copy_n(reply_.body.data() + offset_, count, buffer.data());
        offset_ += count;
        return count;
    }

private:
    FakeHttps::Reply reply_;
    std::size_t offset_ = 0;
};

}  // namespace

Result<HttpsResponse> FakeHttps::get(std::string_view url) {
    requests.emplace_back(url);
    if (!reply) return fail(Error::reason("could not connect"));
    // Each response gets its own copy of reply, so every get reads the body from its start.
    return HttpsResponse{reply->status, std::make_unique<FakeBody>(*reply)};
}

Result<std::string> FakeSignatures::signer_organisation(const std::filesystem::path& file) {
    // The file is recorded even when no organisation is set and the check fails.
    checked.push_back(file);
    if (!organisation) return fail(Error::reason("not signed"));
    return *organisation;
}

}  // namespace brenvale::testing
