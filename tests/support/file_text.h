// Whole files as text, for tests that set up and check real trees.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace brenvale::testing {

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace brenvale::testing
