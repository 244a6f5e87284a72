// Test tool: loads a shortcut through the system's shell-link object, as Explorer would, and
// prints its target, arguments and working folder, one "name<TAB>value" line each. Ends with 1
// when the link does not load.
#include <windows.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdio>
#include <string>

namespace {

void print(const char* name, const wchar_t* value) {
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, value, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, value, -1, text.data(), size, nullptr, nullptr);
    std::printf("%s\t%s\n", name, text.c_str());
}

int read_shortcut(const wchar_t* path) {
    IShellLinkW* link = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(&link)))) {
        return 1;
    }
    IPersistFile* file = nullptr;
    int status = 1;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        if (SUCCEEDED(file->Load(path, STGM_READ))) {
            wchar_t text[MAX_PATH * 4] = {};
            link->GetPath(text, MAX_PATH * 4, nullptr, SLGP_RAWPATH);
            print("target", text);
            text[0] = L'\0';
            link->GetArguments(text, MAX_PATH * 4);
            print("arguments", text);
            text[0] = L'\0';
            link->GetWorkingDirectory(text, MAX_PATH * 4);
            print("working folder", text);
            status = 0;
        }
        file->Release();
    }
    link->Release();
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = read_shortcut(argv[1]);
    ::CoUninitialize();
    return status;
}
