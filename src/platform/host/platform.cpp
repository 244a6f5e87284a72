/*
 * Builds the host Platform once, on the first call, from function-local statics that the Platform
 * refers to.
 */
#include "platform/platform.h"

#include "platform/curl/curl_https.h"
#include "platform/host/files.h"
#include "platform/host/folders.h"
#include "platform/host/processes.h"
#include "platform/host/registry.h"
#include "platform/host/signature.h"

namespace brenvale {

Platform& system_platform() {
    static host::HostFolders folders;
    static host::HostRegistry registry(host::HostRegistry::default_folder(), BRENVALE_SYSTEM_WEB_VIEW_VERSION);
    static host::HostFileSystem files;
    static host::HostProcesses processes;
    static host::HostSleeper sleeper;
    static curl::CurlHttps https(curl::production_https_settings());
    static host::OpenSslSignatures signatures{std::string(curl::embedded_root_certificates())};
    // Declared last, so it is destroyed before the parts it refers to; the statics are initialised
    // once, even across threads.
    static Platform platform{folders, registry, files, processes, sleeper, https, signatures};
    return platform;
}

}  // namespace brenvale
