// A written shortcut as the system's own shell-link object reads it.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <fstream>

#include "base/text.h"
#include "main/shortcuts/shell_link.h"
#include "platform/win32/files.h"
#include "support/scratch_folder.h"

namespace brenvale::win32 {
namespace {

struct ComApartment {
    ComApartment() { ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() { ::CoUninitialize(); }
};

struct ReleaseInterface {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class T>
using ComPointer = std::unique_ptr<T, ReleaseInterface>;

TEST(Win32ShellLink, LoadsWithTheTargetAndWorkingFolderItWasMadeFor) {
    brenvale::testing::ScratchFolder scratch;
    const auto install = scratch / "Brenvale";
    std::filesystem::create_directories(install);
    std::ofstream(install / "brenvale.exe", std::ios::binary) << "MZ";
    const auto target = install / "brenvale.exe";
    const auto link_path = scratch / "Brenvale.lnk";

    Win32FileSystem files;
    const auto link = make_shell_link(files, target);
    ASSERT_TRUE(link.has_value()) << display_text(link.error());
    ASSERT_TRUE(write_shell_link(files, link_path, *link));

    const ComApartment apartment;
    IShellLinkW* raw_link = nullptr;
    ASSERT_EQ(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&raw_link)),
              S_OK);
    const ComPointer<IShellLinkW> shell_link(raw_link);
    IPersistFile* raw_file = nullptr;
    ASSERT_EQ(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&raw_file)), S_OK);
    const ComPointer<IPersistFile> persist_file(raw_file);
    ASSERT_EQ(persist_file->Load(link_path.c_str(), STGM_READ), S_OK);

    // Wine finds the target through the relative path and the working folder (the link lies in
    // another folder, so the relative path alone would miss it); reading them back also shows
    // that the ID list before them was sized right.
    wchar_t text[MAX_PATH] = {};
    ASSERT_EQ(shell_link->GetPath(text, MAX_PATH, nullptr, 0), S_OK);
    EXPECT_EQ(std::wstring(text), target.wstring());
    ASSERT_EQ(shell_link->GetWorkingDirectory(text, MAX_PATH), S_OK);
    EXPECT_EQ(std::wstring(text), install.wstring());
}

}  // namespace
}  // namespace brenvale::win32
