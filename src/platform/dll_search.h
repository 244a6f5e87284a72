// Where the process looks for the DLLs that it loads by name.
#pragma once

namespace brenvale {

// Called first at entry. On Windows, DLLs loaded by name from then on come from the system
// folder only: an installer runs from a downloads folder, where a DLL planted beside it under a
// system DLL's name would otherwise be loaded. Nothing to do on the host.
void restrict_dll_search();

}  // namespace brenvale
