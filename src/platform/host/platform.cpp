#include "platform/platform.h"

#include "platform/host/files.h"
#include "platform/host/folders.h"
#include "platform/host/processes.h"
#include "platform/host/registry.h"

namespace brenvale {

Platform& system_platform() {
    static host::HostFolders folders;
    static host::HostRegistry registry(host::HostRegistry::default_folder());
    static host::HostFileSystem files;
    static host::HostProcesses processes;
    static host::HostSleeper sleeper;
    static Platform platform{folders, registry, files, processes, sleeper};
    return platform;
}

}  // namespace brenvale
