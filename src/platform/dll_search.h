// Where the process looks for the DLLs that it loads by name.
#pragma once

#include "base/error.h"

namespace brenvale {

// Called first at entry. On Windows, DLLs loaded by name from then on come from the system
// folder only: an installer runs from a downloads folder, where a DLL planted beside it under a
// system DLL's name would otherwise be loaded. Nothing to do on the host.
void restrict_dll_search();

// What ends the process when a system DLL that the program binds on first use cannot be loaded,
// or lacks the function called: `error` names both. It must not return, since the call that
// needed the function cannot go on. The host binds nothing that way.
using MissingSystemLibrary = void (*)(const Error& error);
void on_missing_system_library(MissingSystemLibrary end_process);

}  // namespace brenvale
