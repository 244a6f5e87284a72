// The operating system as the core sees it: one reference per interface, injected by main
// (the real layer) or by a test (fakes with failure injection).
#pragma once

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/https.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/signature.h"

namespace brenvale {

struct Platform {
    Folders& folders;
    Registry& registry;
    FileSystem& files;
    Processes& processes;
    Sleeper& sleeper;
    HttpsClient& https;
    SignatureVerifier& signatures;
};

// The running system's own implementations (the layer linked into the program).
[[nodiscard]] Platform& system_platform();

}  // namespace brenvale
