#include "platform/dll_search.h"

namespace brenvale {

// The host's loader takes libraries from the system's paths, not from the program's folder.
void restrict_dll_search() {}

}  // namespace brenvale
