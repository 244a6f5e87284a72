#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>

#include <fstream>
#include <string>

// Started as a child by the process tests: writes the arguments that Windows split from its
// command line, one per line in UTF-8, to the file named by the first argument after the flag.
static bool echo_arguments_if_asked() {
    int count = 0;
    LPWSTR* words = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (words == nullptr || count < 3 || std::wstring(words[1]) != L"--echo-arguments") return false;
    std::ofstream out(words[2], std::ios::binary);
    for (int i = 3; i < count; ++i) {
        const int size = ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? size - 1 : 0, '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, words[i], -1, text.data(), size, nullptr, nullptr);
        out << text << "\n";
    }
    ::LocalFree(words);
    return true;
}
#endif

int main(int argc, char** argv) {
#ifdef _WIN32
    if (echo_arguments_if_asked()) return 0;
#endif
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
