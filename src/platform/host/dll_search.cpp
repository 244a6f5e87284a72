#include "platform/dll_search.h"

namespace brenvale {

// The host's loader takes libraries from the system's paths, not from the program's folder.
void restrict_dll_search() {}

void on_missing_system_library(MissingSystemLibrary /*end_process*/) {}

}  // namespace brenvale
