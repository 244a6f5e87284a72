#include "platform/dll_search.h"

#include <windows.h>

namespace brenvale {

void restrict_dll_search() { ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

}  // namespace brenvale
