// Fakes of the platform interfaces, with failure injection, shared by every test.
// Files are real (the layer's own file system under a scratch folder) so that engines can be
// tested on real trees; the registry is in memory; processes and sleep are only recorded.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace brenvale::testing {

class FakeFolders final : public Folders {
public:
    std::map<KnownFolder, std::filesystem::path> known;  // absent: unresolved
    std::optional<std::filesystem::path> temporary;

    [[nodiscard]] std::optional<std::filesystem::path> known_folder(KnownFolder folder) const override;
    [[nodiscard]] std::optional<std::filesystem::path> temporary_folder() const override;
};

// An in-memory registry that behaves like Windows where the engines rely on it: names
// compared without regard to case, parents created with a key, and a tree deleted whole.
class FakeRegistry final : public Registry {
public:
    enum class Operation { create_key, open_key, set_value, query_value, delete_tree };

    struct Call {
        Operation operation;
        RegistryRoot root;
        std::string key;
        std::string value_name;  // set_value and query_value only
    };

    // Each call whose operation matches and whose key path equals `key` (case-insensitive)
    // fails with `code`; an empty `key` matches every key.
    void fail(Operation operation, std::string key, int code);

    // Writes and deletions under HKEY_LOCAL_MACHINE fail with access denied when true, as
    // for a user without administrator rights.
    bool local_machine_read_only = true;

    // Test-side access: no failure injection, no call recorded.
    void seed(RegistryRoot root, const std::string& key, const std::string& name, RegistryValue value);
    void seed_key(RegistryRoot root, const std::string& key);
    [[nodiscard]] bool has_key(RegistryRoot root, const std::string& key) const;
    [[nodiscard]] std::optional<RegistryValue> value(RegistryRoot root, const std::string& key,
                                                     const std::string& name) const;
    // The key's values in the order they were first written.
    [[nodiscard]] std::vector<std::pair<std::string, RegistryValue>> values(RegistryRoot root,
                                                                           const std::string& key) const;

    std::vector<Call> calls;

    [[nodiscard]] Result<std::unique_ptr<WritableRegistryKey>> create_user_key(std::string_view path) override;
    [[nodiscard]] Result<std::unique_ptr<RegistryKey>> open_key(RegistryRoot root, std::string_view path) override;
    [[nodiscard]] Result<void> delete_tree(RegistryRoot root, std::string_view path) override;

    struct Key {
        std::string path;
        std::vector<std::pair<std::string, RegistryValue>> values;
    };
    struct State;

    FakeRegistry();
    ~FakeRegistry() override;

private:
    std::shared_ptr<State> state_;
};

// The layer's real file system, with failures injected by operation and path.
class FakeFileSystem final : public FileSystem {
public:
    enum class Operation {
        metadata, entry_kind, remove_tree, create_directories, delete_file, copy_file, canonical_path, create_file,
        create_symlink, read_link
    };

    // Calls of `operation` on `path` (the first path argument) fail with `code`, `times` times
    // (-1: always).
    void fail(Operation operation, const std::filesystem::path& path, int code, int times = -1);

    struct Call {
        Operation operation;
        std::filesystem::path path;
    };
    std::vector<Call> calls;
    [[nodiscard]] int count(Operation operation) const;

    [[nodiscard]] Result<FileMetadata> metadata(const std::filesystem::path& path) override;
    [[nodiscard]] Result<EntryKind> entry_kind(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> remove_tree(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> create_directories(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> delete_file(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override;
    [[nodiscard]] Result<std::filesystem::path> canonical_path(const std::filesystem::path& path) override;
    [[nodiscard]] Result<std::unique_ptr<OutputFile>> create_file(const std::filesystem::path& path) override;
    [[nodiscard]] Result<void> create_symlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                              bool to_directory) override;
    [[nodiscard]] Result<std::filesystem::path> read_link(const std::filesystem::path& link) override;

private:
    struct Injected {
        Operation operation;
        std::filesystem::path path;
        int code;
        int times;
    };
    std::vector<Injected> injected_;
    [[nodiscard]] std::optional<Error> injected_failure(Operation operation, const std::filesystem::path& path);
};

// Records each start and each closing by name; a start succeeds unless `start_error` is set.
class FakeProcesses final : public Processes {
public:
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        StartOptions options;
    };
    std::vector<Start> starts;
    int waits = 0;
    std::optional<int> start_error;
    std::optional<int> wait_error;
    std::optional<std::filesystem::path> executable;  // nothing: current_executable fails
    std::function<void(const Start&)> on_start;       // runs inside start, before it returns
    std::vector<std::string> closed_names;            // each close_processes_named call
    std::function<void()> on_close;                   // runs inside close_processes_named

    [[nodiscard]] Result<std::unique_ptr<ChildProcess>> start(const std::filesystem::path& program,
                                                              const std::vector<std::string>& arguments,
                                                              StartOptions options) override;
    [[nodiscard]] Result<std::filesystem::path> current_executable() override;
    [[nodiscard]] Result<void> close_processes_named(std::string_view image_name) override;
};

// Never sleeps: records how long it was asked to.
class FakeSleeper final : public Sleeper {
public:
    std::vector<std::chrono::milliseconds> sleeps;
    std::function<void()> on_sleep;  // runs inside each sleep
    void sleep(std::chrono::milliseconds duration) override {
        sleeps.push_back(duration);
        if (on_sleep) on_sleep();
    }
};

// Answers every GET with `reply`; without one, the request fails.
class FakeHttps final : public HttpsClient {
public:
    struct Reply {
        int status = 200;
        std::string body;
        std::optional<std::size_t> read_error_after;  // the body read fails once this much is read
    };
    std::optional<Reply> reply;
    std::vector<std::string> requests;

    [[nodiscard]] Result<HttpsResponse> get(std::string_view url) override;
};

// Gives `organisation` as the verified signer of every file; without one, verification fails.
class FakeSignatures final : public SignatureVerifier {
public:
    std::optional<std::string> organisation;
    std::vector<std::filesystem::path> checked;

    [[nodiscard]] Result<std::string> signer_organisation(const std::filesystem::path& file) override;
};

// One of each fake, bundled as the engines take them.
struct FakePlatform {
    FakeFolders folders;
    FakeRegistry registry;
    FakeFileSystem files;
    FakeProcesses processes;
    FakeSleeper sleeper;
    FakeHttps https;
    FakeSignatures signatures;

    [[nodiscard]] Platform platform() {
        return Platform{folders, registry, files, processes, sleeper, https, signatures};
    }
};

}  // namespace brenvale::testing
