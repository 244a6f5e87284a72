// The host layer's folders, files and processes on real files, under a scratch folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <fstream>

#include "platform/host/files.h"
#include "platform/host/folders.h"
#include "platform/host/processes.h"
#include "support/running_program.h"
#include "support/scratch_folder.h"

namespace brenvale::host {
namespace {

// Sets an environment variable for its lifetime, then restores the earlier value or removes the
// variable if there was none. The name is kept as a pointer, so it must outlive the object; the
// callers pass literals.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable() {
        if (old_) ::setenv(name_, old_->c_str(), 1); else ::unsetenv(name_);
    }

private:
    const char* name_;
    // nullopt: the variable was absent before.
    std::optional<std::string> old_;
};

TEST(HostFolders, StandsXdgFoldersInForKnownFolders) {
    testing::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "data");
    // XDG_DATA_HOME names a folder that exists. XDG_CONFIG_HOME names one that does not, and the
    // test expects that folder left unresolved rather than created.
    ScopedVariable data("XDG_DATA_HOME", (scratch / "data").string());
    ScopedVariable config("XDG_CONFIG_HOME", (scratch / "missing").string());
    ScopedVariable desktop("XDG_DESKTOP_DIR", (scratch / "data").string());
    ScopedVariable temporary("TMPDIR", scratch.path().string());
    const HostFolders folders;
    EXPECT_EQ(folders.known_folder(KnownFolder::local_app_data), scratch / "data");
    EXPECT_EQ(folders.known_folder(KnownFolder::roaming_app_data), std::nullopt);  // absent: unresolved
    EXPECT_EQ(folders.known_folder(KnownFolder::desktop), scratch / "data");
    // The temporary folder comes back with a trailing slash added to TMPDIR's value.
    EXPECT_EQ(folders.temporary_folder()->string(), scratch.path().string() + "/");
}

TEST(HostFileSystem, RemovesALinkInsideATreeWithoutEnteringIt) {
    testing::ScratchFolder scratch;
    std::filesystem::create_directories(scratch / "outside");
    std::ofstream(scratch / "outside" / "keep.txt") << "keep";
    std::filesystem::create_directories(scratch / "tree" / "sub");
    std::ofstream(scratch / "tree" / "sub" / "file") << "x";
    // A directory link deep in the tree, pointing at a folder outside it, whose file must survive
    // the removal.
    std::filesystem::create_directory_symlink(scratch / "outside", scratch / "tree" / "sub" / "link");

    HostFileSystem files;
    ASSERT_TRUE(files.remove_tree(scratch / "tree"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "tree"));
    EXPECT_TRUE(std::filesystem::exists(scratch / "outside" / "keep.txt"));
    // A second removal finds nothing and must report an error rather than success.
    EXPECT_FALSE(files.remove_tree(scratch / "tree"));  // nothing there: an error
}

TEST(HostFileSystem, ReportsEntriesWithoutFollowingLinks) {
    testing::ScratchFolder scratch;
    std::ofstream(scratch / "file") << "12345";
    std::filesystem::create_symlink(scratch / "file", scratch / "link");
    HostFileSystem files;
    // entry_kind reports the link itself, while metadata and canonical_path follow it to the
    // 5-byte file.
    EXPECT_EQ(*files.entry_kind(scratch / "link"), EntryKind::link);
    EXPECT_EQ(*files.entry_kind(scratch / "file"), EntryKind::file);
    EXPECT_EQ(*files.entry_kind(scratch / "nothing"), EntryKind::none);
    EXPECT_EQ(files.metadata(scratch / "link")->size, 5u);  // metadata follows the link
    EXPECT_EQ(*files.canonical_path(scratch / "link"), std::filesystem::canonical(scratch / "file"));
    EXPECT_TRUE(files.create_directories(scratch / "a" / "b"));
    EXPECT_TRUE(files.create_directories(scratch / "a" / "b"));  // existing: success
    // Fails because a regular file stands where a folder is needed.
    EXPECT_FALSE(files.create_directories(scratch / "file" / "c"));
}

// A planted link at a path the program writes (a shared temporary folder, a folder left
// behind) must be replaced, never written through.
TEST(HostFileSystem, MakesEveryFileNewSoThatALinkInItsPlaceIsBroken) {
    enum class Link { symbolic, hard };
    enum class Write { create, copy };
    // Tries each link kind with each way of writing: four runs, told apart by the trace.
    for (const Link link : {Link::symbolic, Link::hard}) {
        for (const Write write : {Write::create, Write::copy}) {
            SCOPED_TRACE(std::to_string(int(link)) + "/" + std::to_string(int(write)));
            testing::ScratchFolder scratch;
            const auto outside = scratch / "outside.txt";
            const auto path = scratch / "uninstall.exe";
            std::ofstream(outside) << "theirs";
            std::ofstream(scratch / "source.exe") << "ours";
            // The link occupies the path the program is about to write, pointing at a file that is
            // not its own.
            if (link == Link::symbolic) std::filesystem::create_symlink(outside, path);
            else std::filesystem::create_hard_link(outside, path);

            HostFileSystem files;
            if (write == Write::copy) {
                ASSERT_TRUE(files.copy_file(scratch / "source.exe", path));
            } else {
                auto file = files.create_file(path);
                ASSERT_TRUE(file.has_value());
                const std::string text = "ours";
                ASSERT_TRUE((*file)->write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
                ASSERT_TRUE((*file)->close());
            }
            std::ifstream theirs(outside), ours(path);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(theirs), {}), "theirs");
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(ours), {}), "ours");
            // A regular file with one link shows the path now holds a new file, not the planted
            // link or the shared inode.
            EXPECT_EQ(std::filesystem::symlink_status(path).type(), std::filesystem::file_type::regular);
            EXPECT_EQ(std::filesystem::hard_link_count(path), 1u);
        }
    }
}

// As on Windows, a running program is not replaced: its file keeps its content and the error
// is the system's (text file busy).
TEST(HostFileSystem, ARunningProgramIsNotReplaced) {
    testing::ScratchFolder scratch;
    const auto running = scratch / "running";
    std::filesystem::copy_file("/bin/sleep", running);
    // Runs the copied sleep for 30 s. The test first confirms that the program holds its file, so
    // the writes below meet a running program.
    const testing::RunningProgram program(running, "30");
    ASSERT_TRUE(program.holds_its_file());
    HostFileSystem files;
    const auto created = files.create_file(running);
    const auto copied = files.copy_file("/bin/true", running);
    ASSERT_FALSE(created.has_value());
    // ETXTBSY: the system refuses to open a running program's file for writing.
    EXPECT_EQ(created.error().os_code, ETXTBSY);
    ASSERT_FALSE(copied.has_value());
    EXPECT_EQ(copied.error().os_code, ETXTBSY);
    // The unchanged size shows that neither attempt touched the file.
    EXPECT_EQ(std::filesystem::file_size(running), std::filesystem::file_size("/bin/sleep"));
}

TEST(HostFileSystem, CopiesKeepTheSourcesPermissions) {
    testing::ScratchFolder scratch;
    std::ofstream(scratch / "setup") << "program";
    std::filesystem::permissions(scratch / "setup", std::filesystem::perms(0750));
    HostFileSystem files;
    ASSERT_TRUE(files.copy_file(scratch / "setup", scratch / "copy"));
    EXPECT_EQ(std::filesystem::status(scratch / "copy").permissions(), std::filesystem::perms(0750));
    // A copy from a missing source fails and leaves no destination file behind.
    EXPECT_FALSE(files.copy_file(scratch / "missing", scratch / "copy2"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "copy2"));
}

TEST(HostProcesses, StartsAChildWithItsArgumentsAndWaitsForIt) {
    testing::ScratchFolder scratch;
    HostProcesses processes;
    const auto out = scratch / "args";
    // With sh -c, the argument after the script ("sh") becomes $0, so "a b" and "\"q\"" are $1 and
    // $2. printf writes each followed by a bar, giving a b|"q"|, which shows the space and the
    // quotes arrive unsplit and unescaped.
    auto child = processes.start("/bin/sh", {"-c", "printf '%s|' \"$@\" > '" + out.string() + "'", "sh", "a b", "\"q\""}, {});
    ASSERT_TRUE(child.has_value());
    ASSERT_TRUE((*child)->wait());
    std::ifstream in(out);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a b|\"q\"|");
    // Starting a program that does not exist fails.
    EXPECT_FALSE(processes.start(scratch / "missing", {}, {}));
    EXPECT_TRUE(processes.current_executable()->is_absolute());
}

}  // namespace
}  // namespace brenvale::host
