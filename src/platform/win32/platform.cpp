/*
 * Assembles the real platform from function-local statics. Each implementation is built on the
 * first call, and every later call returns the same Platform. The statics are built in declaration
 * order, before the Platform that refers to them.
 */
#include "platform/platform.h"

#include "platform/curl/curl_https.h"
#include "platform/win32/files.h"
#include "platform/win32/folders.h"
#include "platform/win32/processes.h"
#include "platform/win32/registry.h"
#include "platform/win32/signature.h"

namespace brenvale {

Platform& system_platform() {
    static win32::Win32Folders folders;
    static win32::Win32Registry registry;
    static win32::Win32FileSystem files;
    static win32::Win32Processes processes;
    static win32::Win32Sleeper sleeper;
    static curl::CurlHttps https(curl::production_https_settings());
    static win32::Win32Signatures signatures;
    static Platform platform{folders, registry, files, processes, sleeper, https, signatures};
    return platform;
}

}  // namespace brenvale
