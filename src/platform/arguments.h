// The process's argument list as UTF-8 text, program path first.
#pragma once

#include <string>
#include <vector>

namespace brenvale {

// On Windows the command line split by the standard rules (argc/argv are not used there); on
// the host argv as given.
[[nodiscard]] std::vector<std::string> process_arguments(int argc, char** argv);

}  // namespace brenvale
